/*
 * Gives the settings view one factory for each section, so that a page is built only when the view
 * asks for it. Each lambda copies the struct of services, which holds plain pointers: the struct
 * itself may go away after the call, but the objects behind it must live as long as the factories
 * can run. Registering the section that is currently selected runs its factory within the call, so
 * the services have to be ready before registration.
 */
#include "settingspages.h"

#include "accountsettingsview.h"
#include "backupsettingsview.h"
#include "editorsettingsview.h"
#include "generalsettingsview.h"
#include "plannersettingsview.h"
#include "settingsview.h"
#include "toolbarsettingsview.h"

#include <planner/plannersettings.h>
#include <sharing/ui/teamsettingsview.h>
#include <tasks/taskssettingsview.h>

namespace tolvu::settings {

void registerSettingsPages(SettingsView *view, const SettingsServices &services)
{
    view->setPageFactory(SettingsSection::General, [services](QWidget *parent) {
        return new GeneralSettingsView(services.themeManager, services.settings, parent);
    });
    view->setPageFactory(SettingsSection::Editor, [services](QWidget *parent) {
        return new EditorSettingsView(services.themeManager, services.customDictionary, services.settings, parent);
    });
    view->setPageFactory(SettingsSection::Toolbar, [services](QWidget *parent) {
        return new ToolbarSettingsView(services.toolbarConfiguration, parent);
    });
    view->setPageFactory(SettingsSection::Tasks, [services](QWidget *parent) {
        return new tasks::TasksSettingsView(services.taskStore, parent);
    });
    view->setPageFactory(SettingsSection::Account, [services](QWidget *parent) {
        return new AccountSettingsView(services.accountAuthManager, services.identityClient, parent);
    });
    view->setPageFactory(SettingsSection::Planner, [services](QWidget *parent) -> QWidget * {
        auto *settings = new planner::PlannerSettings(services.settings);
        auto *page = new PlannerSettingsView(settings, parent, services.calendarService);
        // The page's constructor needs the settings object, so it is made first without a parent
        // and adopted here. Every planner page thus has its own PlannerSettings, deleted along
        // with it.
        settings->setParent(page);
        return page;
    });
    view->setPageFactory(SettingsSection::Teams, [services](QWidget *parent) {
        return new sharing::ui::TeamSettingsView(services.organizationService, services.authManager, parent);
    });
    view->setPageFactory(SettingsSection::Backup, [services](QWidget *parent) {
        return new BackupSettingsView(services.backupService, services.documentManager, parent);
    });
}

} // namespace tolvu::settings

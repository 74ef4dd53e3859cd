#include "settingspages.h"

#include "editorsettingsview.h"
#include "generalsettingsview.h"
#include "settingsview.h"
#include "toolbarsettingsview.h"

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
}

} // namespace tolvu::settings

// The settings window's content: the section list on the left and the selected section's page on
// the right, made afresh each time its section becomes the selection.
#pragma once

#include "settingssection.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class QListWidget;
class QSplitter;
class QVBoxLayout;

namespace tolvu::settings {

class SettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsView)

public:
    using PageFactory = std::function<QWidget *(QWidget *parent)>;

    static constexpr int sectionListMinimumWidth = 160;
    static constexpr int sectionListWidth = 180;
    static constexpr int sectionListMaximumWidth = 220;

    explicit SettingsView(QWidget *parent = nullptr);
    ~SettingsView() override;

    // The page of a section from now on; the page shown is made again when it is that section's.
    void setPageFactory(SettingsSection section, PageFactory factory);

    SettingsSection selectedSection() const { return m_selectedSection; }
    // Selecting the section already selected changes nothing and keeps its page.
    void setSelectedSection(SettingsSection section);

    // What is on screen, for tests.
    QWidget *currentPage() const { return m_page; }
    QListWidget *sectionList() const { return m_list; }
    // The column holding the list: 160 to 220 wide, 180 at first.
    QWidget *sectionColumn() const { return m_column; }
    QSplitter *splitter() const { return m_splitter; }

signals:
    void selectedSectionChanged(tolvu::settings::SettingsSection section);

private:
    void showPage();
    QWidget *makePlaceholder(SettingsSection section, QWidget *parent) const;

    SettingsSection m_selectedSection = SettingsSection::General;
    QHash<int, PageFactory> m_factories;
    QSplitter *m_splitter = nullptr;
    QWidget *m_column = nullptr;
    QListWidget *m_list = nullptr;
    QWidget *m_detail = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    QPointer<QWidget> m_page;
};

} // namespace tolvu::settings

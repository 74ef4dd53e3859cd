// The community window: categories, the entries of the chosen category with a search, and the
// chosen entry's details. Built-in content only; nothing is downloaded or imported.
#pragma once

#include "communitycontent.h"

#include <QColor>
#include <QListWidget>
#include <QMainWindow>
#include <QScrollArea>
#include <QWidget>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace tolvu::community {

// Categories under "Browse" and the three inert collections; exactly one category is selected.
class CommunitySidebarView final : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommunitySidebarView)

public:
    explicit CommunitySidebarView(QWidget *parent = nullptr);

    CommunityCategory selection() const { return m_selection; }
    void setSelection(CommunityCategory category);
    // The row of a category or of a collection title ("Featured", "Popular", "New").
    QListWidgetItem *itemForCategory(CommunityCategory category) const;
    QListWidgetItem *itemForCollection(const QString &title) const;

signals:
    void selectionChanged(tolvu::community::CommunityCategory category);

protected:
    void changeEvent(QEvent *event) override;

private:
    void followSelection();
    // The headers', symbols' and collection titles' colours for the scheme shown.
    void applyColors();

    CommunityCategory m_selection = CommunityCategory::All;
};

class CommunityContentRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommunityContentRow)

public:
    explicit CommunityContentRow(const CommunityContent &content, QWidget *parent = nullptr);
    const CommunityContent &content() const { return m_content; }

private:
    CommunityContent m_content;
};

// The filtered entries of a category under the category's title.
class CommunityContentListView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommunityContentListView)

public:
    explicit CommunityContentListView(QWidget *parent = nullptr);

    void setCategory(CommunityCategory category);
    void setSearchText(const QString &searchText);
    // Marks the entry's row when it is listed; an entry that is not listed stays chosen elsewhere.
    void setSelection(const std::optional<CommunityContent> &content);

    QList<CommunityContent> filteredContent() const;
    QString title() const;
    QListWidget *list() const { return m_list; }

signals:
    void contentChosen(const tolvu::community::CommunityContent &content);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    // Row heights follow the list's width.
    void fitRows();

    CommunityCategory m_category = CommunityCategory::All;
    QString m_searchText;
    std::optional<CommunityContent> m_selection;
    QLabel *m_title = nullptr;
    QListWidget *m_list = nullptr;
    // The rows' colours were resolved for this one.
    bool m_dark = false;
};

class CommunityContentDetailView final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommunityContentDetailView)

public:
    explicit CommunityContentDetailView(const CommunityContent &content, QWidget *parent = nullptr);
    const CommunityContent &content() const { return m_content; }

private:
    CommunityContent m_content;
};

class CommunityEmptyView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommunityEmptyView)

public:
    explicit CommunityEmptyView(QWidget *parent = nullptr);
};

// The three columns and the window-private state: search text, category, chosen entry.
class CommunityWindowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommunityWindowView)

public:
    explicit CommunityWindowView(QWidget *parent = nullptr);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    CommunityCategory selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(CommunityCategory category);
    const std::optional<CommunityContent> &selectedContent() const { return m_selectedContent; }
    void setSelectedContent(const std::optional<CommunityContent> &content);

    CommunitySidebarView *sidebar() const { return m_sidebar; }
    CommunityContentListView *contentList() const { return m_list; }
    // The detail for the chosen entry, or null while the empty placeholder shows.
    CommunityContentDetailView *detailView() const { return m_detail; }
    bool showsEmptyView() const { return m_detail == nullptr; }

signals:
    void selectedContentChanged();

private:
    QString m_searchText;
    CommunityCategory m_selectedCategory = CommunityCategory::All;
    std::optional<CommunityContent> m_selectedContent;
    CommunitySidebarView *m_sidebar = nullptr;
    CommunityContentListView *m_list = nullptr;
    QStackedWidget *m_detailColumn = nullptr;
    CommunityEmptyView *m_empty = nullptr;
    CommunityContentDetailView *m_detail = nullptr;
};

// The single window "Community": title, toolbar with the search field and the detail's two buttons.
class CommunityWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommunityWindow)

public:
    explicit CommunityWindow(QWidget *parent = nullptr);

    CommunityWindowView *view() const { return m_view; }
    QLineEdit *searchField() const { return m_search; }
    // Shown while an entry's detail is; both do nothing.
    QAction *addToLibraryAction() const { return m_addToLibrary; }
    QAction *downloadAction() const { return m_download; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The accent button's fill, label and symbol, from the accent and its ink the button inherits.
    void paintAddToLibrary();

    CommunityWindowView *m_view = nullptr;
    QLineEdit *m_search = nullptr;
    QAction *m_addToLibrary = nullptr;
    QColor m_addToLibraryInk;
    QAction *m_download = nullptr;
};

} // namespace tolvu::community

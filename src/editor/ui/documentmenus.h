// The editor screen's two menu buttons: the share menu (exports) and the more menu (favourite, pin,
// informational items, the "Cleanup" developer items and "Move to Trash"). Items whose feature does
// not exist yet (exports, copy link, document info, version history) are shown disabled.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>

class QMenu;
class QToolButton;
class QWidget;

namespace tolvu::model {
class Document;
}
namespace tolvu::lifecycle {
class DocumentManager;
}

namespace tolvu::editor {
class EditorWebPage;
} // namespace tolvu::editor

namespace tolvu::editor::ui {

class DocumentMenus final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentMenus)

public:
    struct Context
    {
        std::function<model::Document *()> document;
        std::function<EditorWebPage *()> webView;
        std::function<bool()> canEdit;
        // Saves the flags and reaches the registry through its coordinator; may be null.
        QPointer<lifecycle::DocumentManager> documentManager;
        // "Move to Trash"; the screen trashes its document and tells its window.
        std::function<void()> moveToTrash;
        // "Share with People..."; opens the window's share sheet. None hides the item.
        std::function<void()> share;
    };

    static inline const QString favoriteFlag = QStringLiteral("isFavorite");
    static inline const QString pinnedFlag = QStringLiteral("isPinned");

    explicit DocumentMenus(Context context, QObject *parent = nullptr);
    ~DocumentMenus() override;

    // "Share with People..." shows only where the window can present the share sheet.
    bool isSharingAvailable() const { return bool(m_context.share); }

    // The menus are rebuilt each time they open, so the labels name what the next choice does.
    QMenu *shareMenu() const { return m_shareMenu; }
    QMenu *moreMenu() const { return m_moreMenu; }
    void rebuildShareMenu();
    void rebuildMoreMenu();

    // The two toolbar buttons ("square.and.arrow.up" and "ellipsis"), parented to `parent`.
    QToolButton *makeShareButton(QWidget *parent) const;
    QToolButton *makeMoreButton(QWidget *parent) const;

    // Flips "isFavorite" or "isPinned", saves it, and sends "updateDocumentView" when a registry client exists.
    void updateDocumentView(const QString &flag);
    void debugDocument();
    void healSnippets();
    void resetDocumentOnServer();

private:
    Context m_context;
    QMenu *m_shareMenu = nullptr;
    QMenu *m_moreMenu = nullptr;
};

} // namespace tolvu::editor::ui

/*
 * Finds the editor's HTML files under one root and turns their paths into URLs that a page can
 * load. The lookups give back a path only when a plain file is there, and urlFor and folderUrlFor
 * take such a path. New pages come from the stored factory.
 */
#include "editorpagesource.h"

#include "webengineeditorpage.h"

#include <QFileInfo>

namespace tolvu::editor::webengine {

EditorPageSource::EditorPageSource()
    : EditorPageSource(QStringLiteral(":"), [] { return std::make_unique<WebEngineEditorPage>(); })
{
}

EditorPageSource::EditorPageSource(QString root, PageFactory factory)
    : m_root(std::move(root)), m_factory(std::move(factory))
{
}

std::unique_ptr<EditorWebPage> EditorPageSource::makePage() const
{
    return m_factory ? m_factory() : nullptr;
}

std::optional<QString> EditorPageSource::existing(const QString &relativePath) const
{
    const QString path = m_root + u'/' + relativePath;
    const QFileInfo info(path);
    if (info.exists() && info.isFile())
        return path;
    return std::nullopt;
}

std::optional<QString> EditorPageSource::collaborativePageInFolder() const
{
    return existing(QStringLiteral("Editor/index-collab.html"));
}

std::optional<QString> EditorPageSource::collaborativePageAtRoot() const
{
    return existing(QStringLiteral("index-collab.html"));
}

std::optional<QString> EditorPageSource::regularPage() const
{
    return existing(QStringLiteral("Editor/index.html"));
}

QUrl EditorPageSource::urlFor(const QString &path) const
{
    // A path under the root ":" such as ":/Editor/index.html" becomes "qrc:/Editor/index.html".
    if (path.startsWith(u':'))
        return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(path);
}

QUrl EditorPageSource::folderUrlFor(const QString &path) const
{
    // The + 1 keeps the last slash, so ":/Editor/index.html" gives ":/Editor/" and relative links
    // resolve inside that folder.
    const QString folder = path.left(path.lastIndexOf(u'/') + 1);
    return urlFor(folder);
}

} // namespace tolvu::editor::webengine

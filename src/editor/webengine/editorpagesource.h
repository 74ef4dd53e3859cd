// Where the editor page comes from: the page files in the resources and the factory of new pages.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace tolvu::editor {
class EditorWebPage;
} // namespace tolvu::editor

namespace tolvu::editor::webengine {

class EditorPageSource final
{
public:
    using PageFactory = std::function<std::unique_ptr<EditorWebPage>()>;

    // The compiled-in resources (":" → qrc:) and WebEngineEditorPage. Tests pass a folder and a fake factory.
    EditorPageSource();
    EditorPageSource(QString root, PageFactory factory);

    // A new page with the editor configuration.
    std::unique_ptr<EditorWebPage> makePage() const;

    // The collaborative page "index-collab.html" in the folder "Editor", at the root, and the
    // regular page "index.html" in "Editor"; none when the file is missing.
    std::optional<QString> collaborativePageInFolder() const;
    std::optional<QString> collaborativePageAtRoot() const;
    std::optional<QString> regularPage() const;

    // The URL that loads a page file: qrc: for the resources, file: otherwise.
    QUrl urlFor(const QString &path) const;
    // The URL of the folder holding a page file, with a trailing slash (base URL of the regular page).
    QUrl folderUrlFor(const QString &path) const;

    const QString &root() const { return m_root; }

private:
    std::optional<QString> existing(const QString &relativePath) const;

    QString m_root;
    PageFactory m_factory;
};

} // namespace tolvu::editor::webengine

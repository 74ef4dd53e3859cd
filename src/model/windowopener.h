// Opening windows by id, for the views below the application layer; the window manager implements it.
#pragma once

#include <QString>
#include <QUuid>
#include <QtGlobal>

namespace tolvu::model {

// Opens windows by id: a single window ("community", "settings", "tasks", "planner") or the
// window of one document. An open window is brought to the front instead of a second one.
class WindowOpener
{
public:
    virtual ~WindowOpener() = default;
    virtual void openWindow(const QString &windowId) = 0;
    virtual void openDocumentWindow(const QUuid &documentId) = 0;
    // False for a single window whose content is not part of this build.
    virtual bool canOpenWindow(const QString &windowId) const
    {
        Q_UNUSED(windowId)
        return true;
    }
};

} // namespace tolvu::model

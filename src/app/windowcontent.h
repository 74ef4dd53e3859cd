// What fills the main window and a document window.
#pragma once

#include "services.h"

#include <editor/ui/editorhostview.h>
#include <model/roles.h>
#include <planner/plannerservices.h>

#include <QMainWindow>
#include <QUuid>
#include <QWidget>

namespace tolvu::app {

// The editor's shared objects as a window received them.
editor::ui::EditorEnvironment editorEnvironment(const Services &services);

// Opens the share sheet of a document or workspace over the anchor's window; nothing without a sharing service.
void presentShareSheet(const Services &services, QWidget *anchor, const QUuid &resourceId, model::ResourceType type,
                       const QString &title);

// The planner's objects as a window received them.
planner::PlannerServices plannerServices(const Services &services);

// The main window the application opens; the menu bar is added by the window manager.
QMainWindow *makeMainWindow(const Services &services);
// The content of the document window of one document.
QWidget *makeDocumentContent(const QUuid &documentID, const Services &services);

} // namespace tolvu::app

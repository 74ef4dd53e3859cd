// What fills the main window and a document window. Stand-ins until the real views are built.
#pragma once

#include "services.h"

#include <QMainWindow>
#include <QUuid>
#include <QWidget>

namespace tolvu::app {

// A main window with nothing in it yet; it answers the menu's actions by doing nothing.
class PlaceholderMainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderMainWindow)

public:
    explicit PlaceholderMainWindow(const Services &services, QWidget *parent = nullptr);

public slots:
    void handleCreateNewDocument() {}
    void handleCreateNewWorkspace() {}
    void handleOpenInNewWindow() {}
};

// The document window's content with the editor screen's constructor shape; shows the id only.
class PlaceholderDocumentView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderDocumentView)

public:
    explicit PlaceholderDocumentView(const QUuid &documentID, const Services &services, QWidget *parent = nullptr);
    const QUuid &documentID() const { return m_documentID; }

private:
    QUuid m_documentID;
};

// The main window the application opens; the menu bar is added by the window manager.
QMainWindow *makeMainWindow(const Services &services);
// The content of the document window of one document.
QWidget *makeDocumentContent(const QUuid &documentID, const Services &services);

} // namespace tolvu::app

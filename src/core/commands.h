// The menu commands that reach every window: the application object owns one and hands it out
// through Services; a view given none has no commands.
#pragma once

#include <QObject>

namespace tolvu::core {

// Each signal is delivered at once, on the emitting thread, to every observer.
class Commands final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Commands)

public:
    explicit Commands(QObject *parent = nullptr) : QObject(parent) {}

signals:
    // Every main window creates an "Untitled" document and selects it.
    void createNewDocument();
    // Every main window raises its workspace-creation flag.
    void createNewWorkspace();
    // Every main window opens its one selected document in a document window.
    void openDocumentInNewWindow();
    // The shared spell-check preference flips once while any editor screen is open.
    void toggleSpellCheck();
    // Every editor screen with a page inserts a prompt snippet.
    void insertPromptSnippet();
    // Every editor toolbar shows or hides its highlight palette.
    void toggleHighlightColors();
    // The application ends through its quit path (the menu's Quit).
    void quit();
};

} // namespace tolvu::core

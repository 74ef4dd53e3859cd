// The windows of the application: main windows, one window per document, and the single windows
// opened by id. Opening what is already open brings it to the front.
#pragma once

#include "services.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolvu::app {

class TolvuApp;
class WindowActivation;

class WindowManager final : public QObject, public WindowOpener
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowManager)

public:
    using MainWindowFactory = std::function<QMainWindow *(const Services &services)>;
    using DocumentContentFactory = std::function<QWidget *(const QUuid &documentId, const Services &services)>;
    using SingleWindowFactory = std::function<QWidget *(const Services &services)>;
    // Asked when closing a window would end the application while changes cannot be saved;
    // true lets it end. The default asks with a message box.
    using UnsavedChangesQuestion = std::function<bool(QWidget *window, const QString &error)>;
    // How the process leaves its event loop once everything is written; QCoreApplication::exit by default.
    using Exit = std::function<void(int code)>;

    // Why the application ends. The menu's Quit and the last window closed may ask whether to end
    // with changes that cannot be saved; a signal or the session's end does not ask.
    enum class QuitReason { Command, LastWindowClosed, Signal, SessionEnd };

    // Starts with the main window and document content of this build and the community window.
    explicit WindowManager(TolvuApp *app, QObject *parent = nullptr);
    ~WindowManager() override;

    void setMainWindowFactory(MainWindowFactory factory) { m_mainWindowFactory = std::move(factory); }
    void setDocumentContentFactory(DocumentContentFactory factory) { m_documentContentFactory = std::move(factory); }
    void setUnsavedChangesQuestion(UnsavedChangesQuestion question) { m_unsavedChangesQuestion = std::move(question); }
    void setExit(Exit exit) { m_exit = std::move(exit); }
    // A single window without a factory cannot be opened.
    void setSingleWindowFactory(const QString &windowId, SingleWindowFactory factory);

    // Opens and shows a new main window; the wiring and the launch task run when it first shows.
    QMainWindow *openMainWindow();
    void openWindow(const QString &windowId) override;
    void openDocumentWindow(const QUuid &documentId) override;
    bool canOpenWindow(const QString &windowId) const override;

    QList<QMainWindow *> mainWindows() const;
    // The focused main window, else the one focused last, else the first open one.
    QMainWindow *activeMainWindow() const;
    QWidget *documentWindow(const QUuid &documentId) const;
    QWidget *singleWindow(const QString &windowId) const;
    // Every open window in the order it was opened (the Window menu's list).
    QList<QWidget *> openWindows() const;

    // The one way the application ends. Every editor page hands over the change it has not posted
    // yet, every pending save is written (the user is asked when they cannot be and the reason
    // allows it; "Cancel" keeps everything open), the windows close and their pages hand over once
    // more, what that brought is written, and the process leaves its event loop. A request while one
    // runs joins it; a signal makes it ask nothing more.
    void quit(QuitReason reason, QWidget *asking = nullptr);
    bool isQuitting() const { return m_quit.has_value(); }
    // The desktop session asks for everything to be stored now (it may end the process next): every
    // page hands over its change and every pending save is written before this returns, within the
    // pages' time to answer. Nothing closes.
    void commitSessionData();

signals:
    // A main window came on screen for the first time and its wiring has run.
    void mainWindowAppeared(QMainWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void track(QWidget *window);
    void bringToFront(QWidget *window);
    // The application's menus in a window other than a main window.
    void attachMenus(QWidget *window);
    // The main window a menu command of another window acts on: the one focused last, brought to
    // the front, else a new one.
    QMainWindow *mainWindowForCommand();
    // Writes what autosave holds and what the context has not stored; true when nothing is left unsaved.
    bool writePending();
    // Runs next once no screen holds keys typed before its page took the keyboard (they reached the
    // page), or after the pages' time to hand over.
    void afterHeldKeys(std::function<void()> next);
    void quitAfterHandOver();
    void quitAfterWindowsClosed(int round);

    TolvuApp *m_app = nullptr;
    MainWindowFactory m_mainWindowFactory;
    DocumentContentFactory m_documentContentFactory;
    QHash<QString, SingleWindowFactory> m_singleWindowFactories;
    UnsavedChangesQuestion m_unsavedChangesQuestion;
    Exit m_exit;
    struct Quit
    {
        QuitReason reason;
        bool mayAsk;
        QPointer<QWidget> asking;
        bool closingWindows = false;
    };
    std::optional<Quit> m_quit;
    QList<QPointer<QMainWindow>> m_mainWindows;
    QList<QPointer<QMainWindow>> m_appearedMainWindows;
    QPointer<QMainWindow> m_lastActiveMainWindow;
    QHash<QUuid, QPointer<QWidget>> m_documentWindows;
    QHash<QString, QPointer<QWidget>> m_singleWindows;
    QList<QPointer<QWidget>> m_openOrder;
    WindowActivation *m_activation = nullptr;
};

} // namespace tolvu::app

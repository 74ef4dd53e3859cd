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

    // Starts with the main window and document content of this build and the community window.
    explicit WindowManager(TolvuApp *app, QObject *parent = nullptr);
    ~WindowManager() override;

    void setMainWindowFactory(MainWindowFactory factory) { m_mainWindowFactory = std::move(factory); }
    void setDocumentContentFactory(DocumentContentFactory factory) { m_documentContentFactory = std::move(factory); }
    void setUnsavedChangesQuestion(UnsavedChangesQuestion question) { m_unsavedChangesQuestion = std::move(question); }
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
    // Writes what is pending; false when changes cannot be saved and the user keeps the window.
    bool mayEndApplication(QWidget *closing);

    TolvuApp *m_app = nullptr;
    MainWindowFactory m_mainWindowFactory;
    DocumentContentFactory m_documentContentFactory;
    QHash<QString, SingleWindowFactory> m_singleWindowFactories;
    UnsavedChangesQuestion m_unsavedChangesQuestion;
    QList<QPointer<QMainWindow>> m_mainWindows;
    QList<QPointer<QMainWindow>> m_appearedMainWindows;
    QPointer<QMainWindow> m_lastActiveMainWindow;
    QHash<QUuid, QPointer<QWidget>> m_documentWindows;
    QHash<QString, QPointer<QWidget>> m_singleWindows;
    QList<QPointer<QWidget>> m_openOrder;
    WindowActivation *m_activation = nullptr;
};

} // namespace tolvu::app

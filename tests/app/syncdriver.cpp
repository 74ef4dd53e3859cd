// Runs tolvu as it ships and plays the synchronisation scenario in it, for the end-to-end test: rows made
// offline, a sign-in by e-mail code, an edit while the backend is down and a sign-out. The test answers
// on standard input with lines: "code <digits>", "edit" (the backend is down), "signout". Progress lines
// start with "drive: "; the program exits with 1 when a step does not come.
#include <account/authflowmanager.h>
#include <account/authmanager.h>
#include <app/application.h>
#include <app/tolvuapp.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <sync/synccoordinator.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace tolvu;

namespace {

// Plays one scenario inside the running program's event loop: main hands app::run a callback that
// builds a SyncDriver, and its run() goes through the steps in order. Waiting is done by polling a
// condition while events keep being processed, so input, network replies and the coordinator go on
// working although run() has not returned. SyncInput turns standard input into whole lines, and
// expectLine() takes them from there one at a time. The waits share m_step, which play() prints
// when run() gives up.
constexpr int kSyncStepLimitMs = 90'000;

void syncSay(const QString &line)
{
    std::fputs(qPrintable(u"drive: "_s + line + u'\n'), stdout);
    // Standard output to a pipe is block-buffered, so without the flush the test would wait for a
    // line still held here.
    std::fflush(stdout);
}

// The lines the test writes, read as they come without blocking the event loop.
class SyncInput final : public QObject
{
public:
    explicit SyncInput(QObject *parent) : QObject(parent), m_notifier(STDIN_FILENO, QSocketNotifier::Read, this)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readAvailable(); });
    }

    // The next line, once it has come.
    std::optional<QString> take()
    {
        // No value means that no whole line has come yet. A blank line does come back, as an empty
        // string with a value, and then fails the word check in expectLine().
        if (m_lines.isEmpty())
            return std::nullopt;
        return m_lines.takeFirst();
    }

private:
    void readAvailable()
    {
        char buffer[4096];
        // Reads once per activation; if more is waiting, the notifier fires again on the next pass
        // of the event loop.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At end of input the descriptor stays readable, so an enabled notifier would fire
            // without pause. Lines already in m_lines can still be taken.
            m_notifier.setEnabled(false);
            return;
        }
        m_pending.append(buffer, n);
        qsizetype end;
        // One read may hold part of a line or several lines. "code 12" followed by "3456\n" gives
        // the single line "code 123456", and bytes are decoded only once the line is whole, so a
        // UTF-8 character split between two reads survives.
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
        }
    }

    QSocketNotifier m_notifier;
    // Bytes after the last newline seen; they become a line only when their newline arrives.
    QByteArray m_pending;
    QStringList m_lines;
};

struct SyncRowCounts
{
    // Printed in this order: one document, two workspaces, one task and one schedule give
    // "1/2/1/1".
    qsizetype documents = 0, workspaces = 0, tasks = 0, schedules = 0;
    QString text() const
    {
        return u"%1/%2/%3/%4"_s.arg(documents).arg(workspaces).arg(tasks).arg(schedules);
    }
};

class SyncDriver final : public QObject
{
public:
    explicit SyncDriver(app::Shell &shell) : QObject(&shell), m_shell(shell), m_input(new SyncInput(this)) {}

    void play()
    {
        // run() returns false at the first step that fails, and m_step then holds the name set
        // last. A failure between two waits is therefore reported under the earlier name: a
        // refused save of the edit prints "failed at registry down".
        const bool done = run();
        if (!done)
            syncSay(u"failed at "_s + m_step);
        QCoreApplication::exit(done ? 0 : 1);
    }

private:
    app::TolvuApp *app() const { return m_shell.application(); }
    account::AuthManager *auth() const { return app()->accountAuthManager(); }
    // Null when there is no coordinator or it is of another type, so callers that may run early
    // check it first.
    sync::SyncCoordinator *coordinator() const { return dynamic_cast<sync::SyncCoordinator *>(app()->syncCoordinator()); }
    QString userId() const { return auth()->currentUserId().value_or(QString()); }

    bool waitFor(const QString &step, const std::function<bool()> &condition)
    {
        // Set before waiting, so that a timeout is reported under this step's name. The limit
        // holds for each wait separately, not for the whole run.
        m_step = step;
        return QTest::qWaitFor(condition, kSyncStepLimitMs);
    }

    // The next line from the test, which must start with the word.
    std::optional<QString> expectLine(const QString &word)
    {
        std::optional<QString> line;
        // The condition itself takes the line, so a line with the wrong word is used up and ends
        // the run instead of being skipped.
        if (!waitFor(u"line "_s + word, [&] { return (line = m_input->take()).has_value(); }))
            return std::nullopt;
        if (!line->startsWith(word))
            return std::nullopt;
        // Returns what follows the word: "code 123456" gives "123456". For "edit" alone the result
        // is an empty string that still has a value, so callers test the optional and not the
        // text.
        return line->mid(word.size()).trimmed();
    }

    bool registryIs(sync::NativeRegistryConnectionStatus::Kind kind) const
    {
        // A missing coordinator or registry counts as not being in the asked state, so the negated
        // call in the "registry down" wait is true in that case too.
        return coordinator() && coordinator()->registry()
               && coordinator()->registry()->connectionStatus().kind() == kind;
    }

    SyncRowCounts counts() const
    {
        model::ModelContext *context = app()->modelContext();
        return {context->all<model::Document>().size(), context->all<model::Workspace>().size(),
                context->all<model::TolvuTask>().size(), context->all<model::TaskSchedule>().size()};
    }

    bool run()
    {
        // The rows below must be made signed out, so this waits until the start-up sign-in check
        // has settled with no user, not merely until the program is up.
        if (!waitFor(u"launch"_s, [&] {
                return coordinator() && app()->documentStore()->isAuthResolved() && !auth()->currentUser()
                       && auth()->authState() == model::AuthState::unauthenticated;
            }))
            return false;

        // Made offline: the child first, as a root, then moved under a parent made after it.
        lifecycle::DocumentManager *documents = app()->documentManager();
        model::Workspace *child = documents->createWorkspace(u"Offline child"_s, u"folder"_s, u"systemGreen"_s);
        model::Workspace *parent = documents->createWorkspace(u"Offline parent"_s, u"folder"_s, u"systemBlue"_s);
        // No wait covers the making of the rows, so the step name is set by hand.
        m_step = u"offline rows"_s;
        if (!child || !parent)
            return false;
        child->setParentWorkspace(parent);
        documents->saveWorkspace(child);
        model::Document *document = documents->createDocument(u"Offline notes"_s, child);
        model::TolvuTask *task =
            app()->taskReconciler()->createStandaloneTask(u"Offline task"_s, std::nullopt, u"To Do"_s, std::nullopt);
        if (!document || !task)
            return false;
        // There is no account yet, so the schedule gets the signed-out user id as its owner.
        auto *schedule = new model::TaskSchedule(core::newUuid(), task->id(), model::TaskSchedule::signedOutUserId(),
                                                 QDateTime::currentDateTimeUtc(), 1800, std::nullopt);
        // Read before the pointer goes to the store, so the line printed below does not depend on
        // what the store does with the object.
        const QUuid scheduleId = schedule->id();
        app()->taskStore()->upsertSchedule(schedule);
        syncSay(u"offline parent=%1 child=%2 document=%3 task=%4 schedule=%5"_s.arg(
            core::uuidText(parent->id()), core::uuidText(child->id()), core::uuidText(document->id()),
            core::uuidText(task->id()), core::uuidText(scheduleId)));

        // Sign-in by e-mail code, as the form does it.
        auto *flow = new account::AuthFlowManager(app()->identityClient(), nullptr, this);
        flow->setEmail(qEnvironmentVariable("SYNC_DRIVE_EMAIL"));
        bool sent = false;
        flow->sendCode([&sent] { sent = true; });
        // The callback tells only that the request has ended; whether it succeeded is read from
        // error() once loading is over.
        if (!waitFor(u"code sent"_s, [&] { return sent && !flow->isLoading(); }) || flow->error())
            return false;
        syncSay(u"code sent"_s);
        const std::optional<QString> code = expectLine(u"code"_s);
        if (!code)
            return false;
        flow->setCode(*code);
        // Keeps "no answer yet" apart from "refused": the wait ends on any answer, and only true
        // lets the run go on.
        std::optional<bool> verified;
        flow->verifyCode([&verified](bool signedIn) { verified = signedIn; });
        if (!waitFor(u"verify"_s, [&] { return verified.has_value(); }) || !*verified)
            return false;
        // The auth manager takes up the new session before the user id is read, since the claim
        // below is compared with that id.
        auth()->updateFromSession();
        const QString user = userId();
        // The pointers are those of the rows made offline, so the wait ends when these same
        // objects carry the new owner and the registry is connected. The schedule's owner is not
        // part of the condition.
        if (!waitFor(u"claim"_s, [&] {
                return registryIs(sync::NativeRegistryConnectionStatus::Kind::connected) && parent->ownerId() == user
                       && child->ownerId() == user && document->ownerId() == user && task->ownerId() == user;
            }))
            return false;
        syncSay(u"signed in as "_s + user);

        // An edit while the backend is down stays until it returns.
        if (!expectLine(u"edit"_s))
            return false;
        // The backend may be gone before the registry notices. Editing earlier could send the
        // change over a connection still held to be open.
        if (!waitFor(u"registry down"_s,
                     [&] { return !registryIs(sync::NativeRegistryConnectionStatus::Kind::connected); }))
            return false;
        document->setTitle(u"Edited while away"_s);
        if (!documents->saveDocument(document, lifecycle::SaveOption::Edit))
            return false;
        syncSay(u"edited while down"_s);

        if (!expectLine(u"signout"_s))
            return false;
        if (!waitFor(u"reconnected"_s, [&] { return registryIs(sync::NativeRegistryConnectionStatus::Kind::connected); }))
            return false;
        // Counted while still signed in and connected, as the figure to set against the count
        // after sign-out.
        const SyncRowCounts before = counts();
        auth()->signOut(this, {});
        // The end of sign-out is read from the coordinator: it must have let go of its auth state
        // and the registry must be disconnected.
        if (!waitFor(u"sign-out check"_s, [&] {
                return !coordinator()->lastKnownAuthState()
                       && registryIs(sync::NativeRegistryConnectionStatus::Kind::disconnected);
            }))
            return false;
        // The counts are only printed, not compared, so they do not affect the exit code.
        syncSay(u"signed out; rows before "_s + before.text() + u" after "_s + counts().text());
        return true;
    }

    app::Shell &m_shell;
    SyncInput *m_input;
    QString m_step;
};

} // namespace

int main(int argc, char **argv)
{
    return app::run(argc, argv, [](app::Shell &shell) {
        auto *driver = new SyncDriver(shell);
        // The zero timer lets this callback return before the scenario starts from the event loop.
        // play() ends with QCoreApplication::exit(), which has an effect only while that loop
        // runs.
        QTimer::singleShot(0, driver, [driver] { driver->play(); });
    });
}

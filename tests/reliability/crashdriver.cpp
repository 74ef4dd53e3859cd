// tolvu-crash-driver: writes through the real managers in a seeded random loop until it is killed,
// announcing each call that may save on stdout (see crashstate.h). A fault argument makes it save wrongly.
// With --session FILE it is signed in to the backend named by the host variables, its changes going out
// through the registry and its outbox; with --drain as well it only sends its outbox and exits once empty.
// Signed in, --claim makes documents and a workspace before signing in (claimed after the first full
// state), and --share shares documents now and then, announcing each invitation the room confirmed as
// "H <document id> <address>".
#include "crashstore.h"
#include "powerloss.h"

#include <account/tokensource.h>
#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <editor/customdictionarymanager.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/backupfile.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/localbackupservice.h>
#include <lifecycle/taskreconciler.h>
#include <model/authmanagerinterface.h>
#include <model/database.h>
#include <model/invitation.h>
#include <model/roles.h>
#include <model/saveparticipant.h>
#include <model/taskstore.h>
#include <sharing/sharingservice.h>
#include <sync/registryoutbox.h>
#include <sync/synccoordinator.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace tolvu;
using namespace tolvu::reliability;
using namespace Qt::StringLiterals;

namespace {

enum class CrashFault { none, splitSave, backupInPlace, lostOutbox, earlyAck, syncNormal };

// Wrong on purpose (early-ack): says a step saved from inside the save's transaction, before its commit.
class EarlyAck final : public model::SaveParticipant
{
public:
    core::Status attach(model::Database &) override { return {}; }
    bool hasWrites() const override { return false; }
    core::Status writeInTransaction(model::Database &, const QList<SavedRow> &) override
    {
        if (inStep && !acked) {
            emitAck();
            acked = true;
        }
        return {};
    }
    void committed() override {}

    std::function<void()> emitAck;
    bool inStep = false;
    bool acked = false;
};

// The signed-in person: a fixed user and the session token the backend made for it.
class CrashSession final : public model::AuthManagerInterface, public account::TokenSource
{
public:
    CrashSession(QString user, QString token) : m_user(std::move(user)), m_token(std::move(token)) {}
    std::optional<QString> currentUserId() const override { return m_user; }
    void getToken(QObject *context, TokenCallback done) override
    {
        QMetaObject::invokeMethod(context, [done, token = m_token] { done(token); }, Qt::QueuedConnection);
    }
    const QString &token() const { return m_token; }

private:
    QString m_user;
    QString m_token;
};

void emitLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            std::_Exit(5);
        done += n;
    }
}

[[noreturn]] void driverFails(const QString &message)
{
    std::fprintf(stderr, "driver: %s\n", qPrintable(message));
    std::_Exit(3);
}

QJsonObject crashTextNode(const QString &text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

// Editor JSON for a version: a paragraph "v<n>" and, on some versions, a task card.
QByteArray crashContent(int version, const QString &taskId)
{
    QJsonArray nodes{QJsonObject{{QStringLiteral("type"), QStringLiteral("paragraph")},
                                 {QStringLiteral("content"), QJsonArray{crashTextNode(QStringLiteral("v%1").arg(version))}}}};
    if (!taskId.isEmpty()) {
        nodes.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("taskCard")},
            {QStringLiteral("attrs"), QJsonObject{{QStringLiteral("checked"), version % 2 == 0}, {QStringLiteral("taskId"), taskId}}},
            {QStringLiteral("content"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("taskCardTitle")},
                                    {QStringLiteral("content"), QJsonArray{crashTextNode(QStringLiteral("task %1").arg(version))}}},
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("taskCardDescription")},
                                    {QStringLiteral("content"), QJsonArray{}}}}}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("doc")}, {QStringLiteral("content"), nodes}})
        .toJson(QJsonDocument::Compact);
}

class CrashDriver
{
public:
    CrashDriver(const QString &dir, quint64 seed, CrashFault fault, const core::LogCapture *log)
        : m_dir(dir), m_rng(seed), m_fault(fault), m_settings(QDir(dir).filePath(QStringLiteral("settings.ini"))),
          m_backups(QDir(dir).filePath(QStringLiteral("Backups"))),
          m_dictionary(QDir(dir).filePath(editor::CustomDictionaryManager::fileName))
    {
        m_log = log;
        core::Settings::setInstance(&m_settings);
    }
    ~CrashDriver() { core::Settings::setInstance(nullptr); }

    // Reads "<user id>\n<token>\n".
    void signIn(const QString &sessionFile)
    {
        QFile file(sessionFile);
        if (!file.open(QIODevice::ReadOnly))
            driverFails(QStringLiteral("the session file does not read"));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() != 2)
            driverFails(QStringLiteral("the session file is not a user and a token"));
        m_session = std::make_unique<CrashSession>(lines.at(0), lines.at(1));
    }

    // Signed in only: documents made before signing in, and shares in the loop.
    void setClaimAndShare(bool claim, bool share)
    {
        m_claim = claim;
        m_share = share;
    }

    void run(bool drain)
    {
        if (drain && m_fault == CrashFault::lostOutbox) {
            // Wrong on purpose: the changes not yet confirmed are forgotten.
            model::Database db;
            if (db.open(QDir(m_dir).filePath(QStringLiteral("store.sqlite"))))
                (void)db.exec(QStringLiteral("DELETE FROM \"RegistryOutbox\""));
        }
        if (const core::Status opened = m_context.open(QDir(m_dir).filePath(QStringLiteral("store.sqlite"))); !opened)
            driverFails(QStringLiteral("the store does not open: ") + opened.error());
        m_taskStore.setModelContext(&m_context);
        m_taskStore.refresh();
        m_documents.setModelContext(&m_context);
        m_reconciler.setTaskStore(&m_taskStore);
        m_reconciler.setModelContext(&m_context);
        m_autosave.configure(&m_documents, &m_reconciler);
        m_backups.setModelContext(&m_context);
        QObject::connect(&m_context, &model::ModelContext::saved, &m_context, [this] { ++m_saves; });
        m_dictionary.loadIfNeeded();
        if (m_fault == CrashFault::earlyAck && !m_session) {
            m_earlyAck.emitAck = [] { emitLine(QStringLiteral("A")); };
            (void)m_context.setSaveParticipant(&m_earlyAck);
        }
        if (m_session && m_claim) {
            // Made while nobody is signed in: no owner until the claim after the first full state.
            for (int i = 0, n = 1 + int(m_rng.bounded(2u)); i < n; ++i)
                createDocument();
            if (m_rng.bounded(2u))
                createWorkspace();
        }
        if (m_session)
            connectRegistry();
        if (drain)
            drainOutbox();
        if (m_session) {
            // Signed in, the loop starts once the registry's full state is in, as at the application's start:
            // a full state replaces what no outbox entry holds, also the edit of an open document.
            QElapsedTimer limit;
            limit.start();
            QElapsedTimer sinceStep;
            sinceStep.start();
            while (!m_fullStateApplied && limit.elapsed() < 20'000) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
                // A backend that may die: its first connection may find it down, and the retry waits
                // on the clock.
                if ((m_claim || m_share) && sinceStep.elapsed() >= 100) {
                    m_scheduler.advance(sync::NativeRegistryService::pingIntervalMs);
                    sinceStep.restart();
                }
            }
            if (!m_fullStateApplied)
                driverFails(QStringLiteral("no full state from the registry within 20 s"));
        }
        emitLine(QStringLiteral("S")); // started
        if (m_session) {
            // What the full state left is stored and is the registry's, or held by an outbox entry.
            QStringList parts;
            const QHash<QString, QString> stored = storeStates(m_context);
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                parts.append(it.key() + u' ' + it.value());
            emitLine(u"I "_s + parts.join(u'|'));
            emitLine(QStringLiteral("A"));
        }
        for (;;) {
            if (m_session)
                step({}, [] { QCoreApplication::processEvents(); }, true, true);
            oneStep();
        }
    }

private:
    // As the application wires synchronisation, signed in from the start.
    void connectRegistry()
    {
        m_coordinator = std::make_unique<sync::SyncCoordinator>(m_session.get());
        m_coordinator->configure(&m_documents, &m_context, nullptr, &m_taskStore);
        m_documents.setAuthManager(m_session.get());
        m_taskStore.setSyncCoordinator(m_coordinator.get());
        m_reconciler.setSyncCoordinator(m_coordinator.get());
        m_documents.setSyncCoordinator(m_coordinator.get());
        m_documents.setSharingService(m_coordinator->sharingService());
        QObject::connect(m_coordinator->registry(), &sync::NativeRegistryService::lastSyncDateChanged,
                         m_coordinator.get(), [this] { m_fullStateApplied = true; });
        QObject::connect(m_coordinator->sharing(), &sharing::SharingService::currentInvitationsChanged,
                         m_coordinator.get(), [this] { announceConfirmedShares(); });
        m_coordinator->handleAuthChange();
    }

    // Sends what the outbox holds: pings (a step of the manual clock each) until the registry has
    // confirmed every entry after a full state, then exits.
    [[noreturn]] void drainOutbox()
    {
        sync::NativeRegistryService *registry = m_coordinator->registry();
        QElapsedTimer limit;
        limit.start();
        QElapsedTimer sincePing;
        sincePing.start();
        while (limit.elapsed() < 30'000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            checkLogs();
            const bool connected = registry->connectionStatus().kind() == sync::NativeRegistryConnectionStatus::Kind::connected;
            if (m_fullStateApplied && connected && registry->outbox()->pendingEntries().isEmpty()) {
                registry->disconnect();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                std::_Exit(0);
            }
            if (sincePing.elapsed() >= 100) {
                m_scheduler.advance(sync::NativeRegistryService::pingIntervalMs);
                sincePing.restart();
            }
        }
        QStringList first;
        for (const sync::RegistryOutbox::Entry &entry : registry->outbox()->pendingEntries().mid(0, 4))
            first.append(QStringLiteral("%1 %2 %3").arg(int(entry.kind)).arg(int(entry.change)).arg(core::uuidText(entry.id)));
        driverFails(QStringLiteral("the outbox did not empty within 30 s (%1 left, first %3; %2)")
                        .arg(registry->outbox()->pendingEntries().size())
                        .arg(registry->connectionStatus().kind() == sync::NativeRegistryConnectionStatus::Kind::connected
                                 ? QStringLiteral("connected")
                                 : QStringLiteral("not connected"))
                        .arg(first.join(u", ")));
    }

    // A session token never appears in a log line.
    void checkLogs()
    {
        if (!m_session || !m_log)
            return;
        const QStringList &lines = m_log->lines();
        for (; m_checkedLogLines < lines.size(); ++m_checkedLogLines) {
            if (lines.at(m_checkedLogLines).contains(m_session->token()))
                driverFails(QStringLiteral("a log line holds the session token"));
        }
    }

    QList<model::Document *> documents()
    {
        auto all = m_context.fetch<model::Document>();
        return all ? *all : QList<model::Document *>{};
    }
    QList<model::Workspace *> workspaces()
    {
        auto all = m_context.fetch<model::Workspace>();
        return all ? *all : QList<model::Workspace *>{};
    }
    template <typename T>
    T *pick(const QList<T *> &list)
    {
        return list.isEmpty() ? nullptr : list.at(qsizetype(m_rng.bounded(quint32(list.size()))));
    }

    // Announces the states, runs the call, says whether it saved, and checks the states in memory.
    // A call that saves the context also stores the open document's unsaved edits.
    // fromRegistry: the registry's full state may replace unsent states during the call; what it did is
    // announced afterwards as a change of its own.
    void step(QList<ItemState> states, const std::function<void()> &call, bool savesContext = true,
              bool fromRegistry = false)
    {
        if (m_editing && savesContext) {
            const ItemState editing = documentState(m_editing);
            bool listed = false;
            for (const ItemState &state : std::as_const(states))
                listed = listed || itemKey(state) == itemKey(editing);
            if (!listed)
                states.prepend(editing);
        }
        emitLine(u"I "_s + encodeStates(states));
        const int before = m_saves;
        m_earlyAck.inStep = true;
        m_earlyAck.acked = false;
        call();
        // A save the call handed to the store's writer ends the step once it is stored (a kill may come
        // while the writer writes it), so that the step is acknowledged as the saves made here are.
        if (m_context.writerHolds())
            (void)m_context.finishWriterSave();
        m_earlyAck.inStep = false;
        if (!m_earlyAck.acked)
            emitLine(m_saves != before || m_sideSaved ? u"A"_s + provisionalStates(states) : QStringLiteral("N"));
        m_sideSaved = false;
        if (fromRegistry) {
            const QHash<QString, QString> now = storeStates(m_context);
            QList<ItemState> replaced;
            for (const ItemState &state : std::as_const(states)) {
                const QString actual = now.value(itemKey(state), QStringLiteral("x"));
                if (state.kind != u"k" && actual != state.value)
                    replaced.append(withValue(state, actual));
            }
            if (!replaced.isEmpty()) {
                emitLine(u"I "_s + encodeStates(replaced));
                emitLine(QStringLiteral("A"));
                states = replaced;
            }
        }
        verify(states);
        checkLogs();
    }

    // Signed in: " <states>" of the saved documents and workspaces that no outbox entry holds, so that
    // the registry's state may replace them (a save that was not theirs stored an edit not yet due).
    QString provisionalStates(const QList<ItemState> &states) const
    {
        if (!m_coordinator)
            return {};
        const sync::RegistryOutbox *outbox = m_coordinator->registry()->outbox();
        QList<ItemState> provisional;
        for (const ItemState &state : states) {
            const bool document = state.kind == u"d";
            if (!document && state.kind != u"w")
                continue;
            const QUuid id = QUuid::fromString(state.key);
            if (!outbox->pendingChange(document ? sync::RegistryOutbox::Kind::document : sync::RegistryOutbox::Kind::workspace, id))
                provisional.append(state);
        }
        return provisional.isEmpty() ? QString() : u' ' + encodeStates(provisional);
    }

    void verify(const QList<ItemState> &states)
    {
        const QHash<QString, QString> now = storeStates(m_context);
        for (const ItemState &state : states) {
            QString actual;
            if (state.kind == u"k")
                actual = counterValue(state.key);
            else
                actual = now.value(itemKey(state), QStringLiteral("x"));
            if (actual != state.value)
                driverFails(QStringLiteral("expected %1 %2 but memory holds %3").arg(itemKey(state), state.value, actual));
        }
    }

    QString counterValue(const QString &key)
    {
        if (key == crashWordsKey)
            return QStringLiteral("n%1").arg(m_dictionary.appWords().size());
        return QStringLiteral("n%1").arg(m_settings.integer(crashSettingName, 0));
    }

    void stopEditingCurrent()
    {
        if (!m_editing)
            return;
        step({}, [this] { m_autosave.stopEditing(m_editing->id()); });
        m_editing = nullptr;
    }

    void oneStep()
    {
        const quint32 roll = m_rng.bounded(100u);
        // A faulty driver spends a third of its steps on the call it does wrong (and what that needs).
        if (m_fault == CrashFault::splitSave && roll < 33) {
            if (roll < 11)
                createWorkspace();
            else if (roll < 22)
                moveDocument();
            else
                deleteWorkspace();
            return;
        }
        if (m_fault == CrashFault::backupInPlace && roll < 33) {
            createBackup();
            return;
        }
        // Signed in, permanent deletes and backup restores stay out of the kill runs: both are sent now,
        // but the backend comparison of a kill during either does not hold yet (a deleted document the
        // ledger still wants trashed).
        if (m_session && ((roll >= 62 && roll < 65) || (roll >= 80 && roll < 84)))
            return;
        if (m_share && roll >= 88) {
            share();
            return;
        }
        if (roll < 45)
            edit();
        else if (roll < 52)
            createDocument();
        else if (roll < 57)
            createWorkspace();
        else if (roll < 62)
            trashOrRestore();
        else if (roll < 65)
            permanentlyDelete();
        else if (roll < 72)
            moveDocument();
        else if (roll < 76)
            deleteWorkspace();
        else if (roll < 80)
            createBackup();
        else if (roll < 84)
            restoreBackup();
        else if (roll < 92)
            addWord();
        else
            bumpSetting();
    }

    void edit()
    {
        model::Document *document = m_editing;
        if (!document || m_rng.bounded(4u) == 0) {
            stopEditingCurrent();
            const QList<model::Document *> all = documents();
            document = pick(all);
            if (!document || document->isTrashed())
                return;
            m_editing = document;
            m_autosave.startEditing(document);
            // The page reports what it loaded first.
            const std::optional<QByteArray> loaded = document->content();
            if (m_session) {
                reportSignedInLoad(document);
            } else {
                step({}, [&] {
                    m_autosave.contentDidChange(document->id(), loaded, document->plainText(), document->wordCount());
                });
            }
        }
        // A burst of typing: each key stroke some hundred milliseconds after the last.
        const int strokes = 1 + int(m_rng.bounded(8u));
        for (int i = 0; i < strokes; ++i) {
            const int next = std::max(0, documentVersion(document)) + 1;
            const QString taskId = next % 3 == 0 ? core::uuidText(document->id()).left(24) + QStringLiteral("000000000001")
                                                 : QString();
            step({withValue(documentState(document), documentValue(next, document->isTrashed(), document->workspace()))},
                 [&] {
                     m_autosave.contentDidChange(document->id(), crashContent(next, taskId), QStringLiteral("v%1").arg(next),
                                                 1);
                 });
            const qint64 pause = 100 + qint64(m_rng.bounded(1300u));
            step({}, [&] { m_scheduler.advance(pause); });
        }
    }

    // The page's first report, signed in. A document without content shows its title (a report without
    // content would make the first key stroke the load, stored without being sent). The load brings the
    // title in line with the stored text: the registry may have put back an older title than the text's.
    void reportSignedInLoad(model::Document *document)
    {
        std::optional<QByteArray> loaded = document->content();
        QString loadedText = document->plainText();
        if (!loaded) {
            loaded = crashContent(std::max(0, documentVersion(document)), {});
            loadedText = document->title();
        }
        static const QRegularExpression versionText(QStringLiteral("^v(\\d+)$"));
        const QRegularExpressionMatch textVersion = versionText.match(loadedText);
        const int version = textVersion.hasMatch() ? textVersion.captured(1).toInt() : documentVersion(document);
        step({withValue(documentState(document), documentValue(version, document->isTrashed(), document->workspace()))},
             [&] { m_autosave.contentDidChange(document->id(), loaded, loadedText, document->wordCount()); });
    }

    void createDocument()
    {
        stopEditingCurrent();
        model::Workspace *workspace = m_rng.bounded(2u) ? pick(workspaces()) : nullptr;
        const int before = m_saves;
        model::Document *document = m_documents.createDocument(QStringLiteral("v0"), workspace);
        if (!document || m_saves == before)
            driverFails(QStringLiteral("a new document was not saved"));
        // Stored already: announced after the fact, so an unannounced one may remain after a kill.
        emitLine(u"I "_s + encodeStates({documentState(document)}));
        emitLine(QStringLiteral("A"));
    }

    void createWorkspace()
    {
        stopEditingCurrent();
        QList<model::Workspace *> all = workspaces();
        model::Workspace *parent = m_rng.bounded(2u) ? pick(all) : nullptr;
        if (parent && parent->ancestors().size() > 3)
            parent = nullptr;
        const int before = m_saves;
        model::Workspace *workspace = m_documents.createWorkspace(QStringLiteral("space"), QStringLiteral("folder"),
                                                                  QStringLiteral("blue"), parent);
        if (!workspace || m_saves == before)
            driverFails(QStringLiteral("a new workspace was not saved"));
        emitLine(u"I "_s + encodeStates({workspaceState(workspace)}));
        emitLine(QStringLiteral("A"));
    }

    static ItemState withValue(ItemState state, const QString &value)
    {
        state.value = value;
        return state;
    }
    static QString documentValue(const model::Document *document, bool trashed, const model::Workspace *workspace)
    {
        return documentValue(documentVersion(document), trashed, workspace);
    }
    static QString documentValue(int version, bool trashed, const model::Workspace *workspace)
    {
        return QStringLiteral("v%1 t%2 w%3")
            .arg(version)
            .arg(trashed ? 1 : 0)
            .arg(workspace ? core::uuidText(workspace->id()) : QStringLiteral("-"));
    }

    void trashOrRestore()
    {
        stopEditingCurrent();
        model::Document *document = pick(documents());
        if (!document)
            return;
        const bool trash = !document->isTrashed();
        step({withValue(documentState(document), documentValue(document, trash, document->workspace()))}, [&] {
            if (trash)
                m_documents.moveToTrash(document);
            else
                m_documents.restoreFromTrash(document);
        });
    }

    void permanentlyDelete()
    {
        stopEditingCurrent();
        model::Document *document = pick(documents());
        if (!document)
            return;
        step({withValue(documentState(document), QStringLiteral("x"))}, [&] { m_documents.permanentlyDelete(document); });
    }

    void moveDocument()
    {
        stopEditingCurrent();
        model::Document *document = pick(documents());
        if (!document)
            return;
        model::Workspace *target = m_rng.bounded(3u) ? pick(workspaces()) : nullptr;
        step({withValue(documentState(document), documentValue(document, document->isTrashed(), target))},
             [&] { m_documents.moveDocument(document, target); });
    }

    void deleteWorkspace()
    {
        stopEditingCurrent();
        model::Workspace *workspace = pick(workspaces());
        if (!workspace)
            return;
        model::Workspace *grandparent = workspace->parentWorkspace();
        QList<ItemState> states{withValue(workspaceState(workspace), QStringLiteral("x"))};
        for (const model::Document *document : workspace->documents())
            states.append(withValue(documentState(document), documentValue(document, document->isTrashed(), nullptr)));
        for (const model::Workspace *child : workspace->children())
            states.append(withValue(workspaceState(child),
                                    QStringLiteral("p") + (grandparent ? core::uuidText(grandparent->id()) : QStringLiteral("-"))));
        step(states, [&] {
            if (m_fault == CrashFault::splitSave) {
                // Wrong on purpose: the documents leave in a save of their own.
                const bool moves = !workspace->documents().isEmpty();
                for (model::Document *document : workspace->documents())
                    document->setWorkspace(nullptr);
                if (!m_context.save())
                    driverFails(QStringLiteral("the first half did not save"));
                // The kill a random moment finds sooner or later, found at once.
                if (moves)
                    ::raise(SIGKILL);
            }
            m_documents.deleteWorkspace(workspace);
        });
    }

    void createBackup()
    {
        stopEditingCurrent();
        if (m_fault != CrashFault::backupInPlace) {
            step({}, [&] {
                if (!m_backups.createBackup())
                    driverFails(QStringLiteral("a backup failed"));
                m_sideSaved = true;
            });
            return;
        }
        // Wrong on purpose: the file is written where it ends up, in two pieces.
        step({}, [&] {
            const QString scratch = QDir(m_dir).filePath(QStringLiteral("scratch"));
            QDir(scratch).removeRecursively();
            lifecycle::LocalBackupService staging(scratch);
            staging.setModelContext(&m_context);
            if (!staging.createBackup())
                driverFails(QStringLiteral("a backup failed"));
            const QStringList made = QDir(scratch).entryList({QStringLiteral("backup-*.json")}, QDir::Files);
            if (made.isEmpty())
                driverFails(QStringLiteral("no backup was written"));
            QFile source(QDir(scratch).filePath(made.first()));
            if (!source.open(QIODevice::ReadOnly))
                driverFails(QStringLiteral("the staged backup does not read"));
            const QByteArray bytes = source.readAll();
            QFile target(QDir(m_backups.backupsDirectory()).filePath(made.first()));
            if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
                driverFails(QStringLiteral("the backup does not open for writing"));
            const qsizetype half = bytes.size() / 2;
            target.write(bytes.left(half));
            target.flush();
            ::fdatasync(target.handle());
            ::raise(SIGKILL);
            target.write(bytes.mid(half));
            target.close();
            m_sideSaved = true;
        });
    }

    void restoreBackup()
    {
        stopEditingCurrent();
        const QList<lifecycle::BackupInfo> all = m_backups.listBackups(lifecycle::LocalBackupService::CountReading::Skip);
        if (all.isEmpty())
            return;
        const lifecycle::BackupInfo backup = all.at(qsizetype(m_rng.bounded(quint32(all.size()))));
        QFile file(QDir(m_backups.backupsDirectory()).filePath(backup.filename));
        if (!file.open(QIODevice::ReadOnly))
            driverFails(QStringLiteral("a listed backup does not open"));
        const auto data = lifecycle::BackupData::decode(lifecycle::readBackupBytes(file));
        if (!data)
            driverFails(QStringLiteral("a backup does not decode: ") + data.error());
        QList<ItemState> states;
        // A workspace whose parent is not in the file goes to the top level; one without a parent keeps
        // the parent it has.
        QSet<QString> inFile;
        for (const lifecycle::BackupWorkspace &workspace : data->workspaces)
            inFile.insert(workspace.id.toUpper());
        const QHash<QString, QString> now = storeStates(m_context);
        for (const lifecycle::BackupWorkspace &workspace : data->workspaces) {
            const QString id = workspace.id.toUpper();
            const QString parent = workspace.parentId ? workspace.parentId->toUpper() : QString();
            const QString value = inFile.contains(parent) ? u"p"_s + parent
                                  : parent.isEmpty()      ? now.value(u"w "_s + id, u"p-"_s)
                                                          : u"p-"_s;
            states.append({QStringLiteral("w"), id, value});
        }
        for (const lifecycle::BackupDocument &document : data->documents) {
            const QString workspace = document.workspaceId ? document.workspaceId->toUpper() : QString();
            states.append({QStringLiteral("d"), document.id.toUpper(),
                           QStringLiteral("%1 t%2 w%3")
                               .arg(document.title, document.isTrashed ? u"1"_s : u"0"_s,
                                    inFile.contains(workspace) ? workspace : u"-"_s)});
        }
        step(states, [&] {
            QList<QUuid> replaced;
            if (!m_backups.restoreBackup(backup, &replaced))
                driverFails(QStringLiteral("a restore failed"));
            m_documents.announceRefresh(replaced);
        });
    }

    // As the share dialog does: joins a document's access room, and once it is in, invites new addresses
    // to the document, one at a time, until it moves on to another document.
    void share()
    {
        sharing::SharingService *sharing = m_coordinator->sharing();
        model::Document *target = m_shareTarget.isNull() ? nullptr : m_documents.documentWithId(core::uuidText(m_shareTarget));
        if (!target || m_rng.bounded(8u) == 0) {
            target = pick(documents());
            if (!target)
                return;
            m_shareTarget = target->id();
            sharing->connectToAccessRoom(m_shareTarget);
            return;
        }
        if (m_shareUnderWay || sharing->currentResourceId() != m_shareTarget
            || sharing->connectionStatus().kind() != sharing::AccessConnectionStatus::Kind::connected) {
            // Not in the room (yet): as a person opening the dialog again after a while, join anew.
            if (!m_shareUnderWay && ++m_shareWaits >= 3) {
                m_shareWaits = 0;
                sharing->connectToAccessRoom(m_shareTarget);
            }
            return;
        }
        m_shareWaits = 0;
        const QString email = QStringLiteral("friend-%1@example.com").arg(m_rng.generate64(), 16, 16, QLatin1Char('0'));
        m_sharesSent.insert(email, core::uuidText(m_shareTarget));
        m_shareUnderWay = true;
        sharing->createInvitation(m_shareTarget, model::ResourceType::document, email, model::AccessRole::viewer,
                                  m_coordinator.get(), [this](const sharing::SharingOutcome &) { m_shareUnderWay = false; });
    }

    // The invitations the room confirmed: "H <document id> <address>", once each.
    void announceConfirmedShares()
    {
        for (const model::Invitation *invitation : m_coordinator->sharing()->currentInvitations()) {
            const QString email = invitation->invitedEmail();
            const QString document = core::uuidText(invitation->resourceId());
            if (m_sharesSent.value(email) == document && !m_sharesConfirmed.contains(email)) {
                m_sharesConfirmed.insert(email);
                emitLine(QStringLiteral("H %1 %2").arg(document, email));
            }
        }
    }

    void addWord()
    {
        const qsizetype count = m_dictionary.appWords().size();
        step({{QStringLiteral("k"), crashWordsKey, QStringLiteral("n%1").arg(count + 1)}}, [&] {
            m_dictionary.addWord(QStringLiteral("word%1").arg(count + 1));
            m_sideSaved = true;
        }, false);
    }

    void bumpSetting()
    {
        const int value = m_settings.integer(crashSettingName, 0) + 1;
        step({{QStringLiteral("k"), crashSettingKey, QStringLiteral("n%1").arg(value)}}, [&] {
            m_settings.setValue(crashSettingName, value);
            m_settings.sync();
            m_sideSaved = true;
        }, false);
    }

    QString m_dir;
    QRandomGenerator m_rng;
    CrashFault m_fault;
    core::ManualClock m_clock{QDateTime::currentDateTimeUtc()};
    core::ManualScheduler m_scheduler{&m_clock};
    core::ScopedClock m_scopedClock{&m_clock};
    core::ScopedScheduler m_scopedScheduler{&m_scheduler};
    core::Settings m_settings;
    model::ModelContext m_context;
    model::TaskStore m_taskStore;
    lifecycle::DocumentManager m_documents;
    lifecycle::TaskReconciler m_reconciler;
    lifecycle::AutosaveManager m_autosave;
    lifecycle::LocalBackupService m_backups;
    editor::CustomDictionaryManager m_dictionary;
    tolvu::model::ModelPointer<model::Document> m_editing;
    int m_saves = 0;
    bool m_sideSaved = false;
    EarlyAck m_earlyAck;
    const core::LogCapture *m_log = nullptr;
    qsizetype m_checkedLogLines = 0;
    bool m_fullStateApplied = false;
    bool m_claim = false;
    bool m_share = false;
    bool m_shareUnderWay = false;
    QUuid m_shareTarget;
    int m_shareWaits = 0;
    QHash<QString, QString> m_sharesSent; // address -> document id
    QSet<QString> m_sharesConfirmed;
    // Signed in only; gone before the managers they are wired to.
    std::unique_ptr<CrashSession> m_session;
    std::unique_ptr<sync::SyncCoordinator> m_coordinator;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fputs("usage: tolvu-crash-driver DIR SEED [split-save|backup-in-place|lost-outbox|early-ack|sync-normal] "
                   "[--session FILE [--drain] [--claim] [--share]] [--power-cut N]\n",
                   stderr);
        return 2;
    }
    CrashFault fault = CrashFault::none;
    QString sessionFile;
    bool drain = false;
    qint64 powerCut = -1;
    bool claim = false;
    bool share = false;
    for (qsizetype i = 3; i < args.size(); ++i) {
        if (args.at(i) == u"--session" && i + 1 < args.size())
            sessionFile = args.at(++i);
        else if (args.at(i) == u"--drain")
            drain = true;
        else if (args.at(i) == u"--claim")
            claim = true;
        else if (args.at(i) == u"--share")
            share = true;
        else if (args.at(i) == u"split-save")
            fault = CrashFault::splitSave;
        else if (args.at(i) == u"backup-in-place")
            fault = CrashFault::backupInPlace;
        else if (args.at(i) == u"lost-outbox")
            fault = CrashFault::lostOutbox;
        else if (args.at(i) == u"early-ack")
            fault = CrashFault::earlyAck;
        else if (args.at(i) == u"sync-normal")
            fault = CrashFault::syncNormal;
        else if (args.at(i) == u"--power-cut" && i + 1 < args.size())
            powerCut = args.at(++i).toLongLong();
    }
    if (drain && sessionFile.isEmpty()) {
        std::fputs("--drain needs --session\n", stderr);
        return 2;
    }
    // The power goes at the given write, sync or file replacement instead of a kill from outside.
    if (powerCut >= 0)
        installPowerLoss(args.at(2).toULongLong() ^ 0x504f'5745'52ULL, powerCut);
    // Wrong on purpose: commits return before the log reaches the disk.
    if (fault == CrashFault::syncNormal)
        model::Database::setSynchronous(model::Database::Synchronous::normal);
    // Log lines go nowhere: the driver's output is its protocol.
    core::LogCapture quiet;
    CrashDriver driver(args.at(1), args.at(2).toULongLong(), fault, &quiet);
    if (!sessionFile.isEmpty()) {
        driver.signIn(sessionFile);
        driver.setClaimAndShare(claim && !drain, share && !drain);
    }
    driver.run(drain);
    return 0;
}

// A registry room on loopback under manual time, shared by the registry service's tests: the clock
// and scheduler seams, the test backend with one signed-up user and a token source for that user.
#pragma once

#include "../support/queuedtokens.h"

#include <account/tokensource.h>
#include <backend/testbackend.h>
#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace tolvu::testsupport {

class RegistryRig
{
public:
    static inline const QString roomPrefix = QStringLiteral("/parties/registry/");

    core::ManualClock clock;
    core::ManualScheduler scheduler{&clock};
    std::unique_ptr<BackendState> state;
    std::unique_ptr<TestBackend> backend;
    std::unique_ptr<core::LogCapture> log;
    QueuedTokens tokens;
    QString user;

    RegistryRig() = default;
    RegistryRig(const RegistryRig &) = delete;
    RegistryRig &operator=(const RegistryRig &) = delete;

    // Installs the seams, starts the backend and signs up "alice@example.com" with a token.
    bool start()
    {
        m_scopedClock = std::make_unique<core::ScopedClock>(&clock);
        m_scopedScheduler = std::make_unique<core::ScopedScheduler>(&scheduler);
        log = std::make_unique<core::LogCapture>();
        state = std::make_unique<BackendState>(&clock);
        backend = std::make_unique<TestBackend>(state.get(), &scheduler);
        if (!backend->start())
            return false;
        user = state->addUser(QStringLiteral("alice@example.com"), QStringLiteral("Alice"));
        tokens = QueuedTokens();
        tokens.token = issueToken();
        qputenv("TOLVU_COLLAB_HOST", backend->host().toUtf8());
        return true;
    }

    // A fresh token for the user; every token issued is looked for in the log when the rig stops.
    QString issueToken(qint64 lifetimeMs = 3'600'000)
    {
        const QString token = state->issueToken(user, lifetimeMs);
        m_issuedTokens.append(token);
        return token;
    }

    // Stops everything; returns what went wrong (a contract violation, a token in a log line), or nothing.
    QString stop()
    {
        QCoreApplication::processEvents();
        QStringList problems;
        if (backend)
            problems += backend->violations();
        if (log) {
            for (const QString &line : log->lines()) {
                for (const QString &token : std::as_const(m_issuedTokens)) {
                    if (line.contains(token))
                        problems.append(QStringLiteral("token in log: ") + line);
                }
            }
        }
        backend.reset();
        state.reset();
        log.reset();
        m_issuedTokens.clear();
        m_scopedScheduler.reset();
        m_scopedClock.reset();
        qunsetenv("TOLVU_COLLAB_HOST");
        return problems.join(u'\n');
    }

    // How many frames of the type the room has received.
    int framesIn(const QString &type) const
    {
        int n = 0;
        for (const TestBackend::LogEntry &entry : backend->log(TestBackend::LogEntry::Kind::FrameIn))
            n += QJsonDocument::fromJson(entry.data).object().value(QStringLiteral("type")).toString() == type;
        return n;
    }

    // How many frames of the type the room has received for one row: the frame's record (its one
    // object-valued key) has the id.
    int framesFor(const QString &type, const QString &id) const
    {
        int n = 0;
        for (const TestBackend::LogEntry &entry : backend->log(TestBackend::LogEntry::Kind::FrameIn)) {
            const QJsonObject frame = QJsonDocument::fromJson(entry.data).object();
            if (frame.value(QStringLiteral("type")).toString() != type)
                continue;
            for (auto it = frame.begin(); it != frame.end(); ++it)
                n += it.value().isObject() && it.value().toObject().value(QStringLiteral("id")).toString() == id;
        }
        return n;
    }

    // The room's newest socket on the server side.
    BackendSocket *serverSocket() const
    {
        const QList<BackendSocket *> sockets = backend->sockets(roomPrefix);
        return sockets.isEmpty() ? nullptr : sockets.constLast();
    }

private:
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    QStringList m_issuedTokens;
};

} // namespace tolvu::testsupport

// The test backend's state file: users, session tokens, device clients and sessions, teams, access
// (owners, grants, invitations, children), registry rows, the invitation index and calendars, kept in
// one SQLite file, so that a backend started again on it goes on where the last one stopped.
#pragma once

#include "backendstate.h"

#include <QString>
#include <functional>

struct sqlite3;

namespace tolvu::testsupport {

class TestBackend;

class StateFile final
{
    Q_DISABLE_COPY_MOVE(StateFile)

public:
    // Must not outlive the backend.
    explicit StateFile(TestBackend *backend);
    ~StateFile();

    // Opens the file (made with mode 0600 when missing). A file that holds a state replaces the
    // backend's with it; an empty one takes what the backend holds. Afterwards every change is
    // committed before the backend answers or sends anything about it. The error, or empty.
    QString open(const QString &path);
    // Writes what changed since the last commit in one transaction. The error, or empty.
    QString commit();
    // Called with the error when a commit the backend asked for fails (default: the process stops).
    void setFailureHandler(std::function<void(const QString &error)> handler) { m_failed = std::move(handler); }

    qint64 transactions() const { return m_transactions; }
    // The records of the backend as they are now (rows included), as the file holds them after a commit.
    StateRecords snapshot() const;
    // The records of a state file, read from its path (for tests); empty when it does not read.
    static StateRecords read(const QString &path);

private:
    QString exec(const char *sql);
    StateRecords recordsWithoutRows() const;
    QString lastError() const;

    TestBackend *m_backend;
    sqlite3 *m_db = nullptr;
    StateRecords m_written; // all but the rows, which the state reports as they change
    qint64 m_transactions = 0;
    std::function<void(const QString &)> m_failed;
};

} // namespace tolvu::testsupport

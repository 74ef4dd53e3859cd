// Direct access to a store file from tests, beside the model context.
#pragma once

#include <QSqlDatabase>
#include <QStringList>
#include <QTest>
#include <QUuid>

namespace tolvu::testing {

// The eleven tables in schema order.
inline const QStringList kStoreTables{
    QStringLiteral("Document"),      QStringLiteral("Workspace"),  QStringLiteral("DocumentView"),
    QStringLiteral("WorkspaceView"), QStringLiteral("AccessGrant"), QStringLiteral("Invitation"),
    QStringLiteral("Organization"),  QStringLiteral("TeamMember"), QStringLiteral("TolvuTask"),
    QStringLiteral("TaskSchedule"),  QStringLiteral("StatusDefinition"),
};

// Runs fn with a connection of its own to the SQLite file.
template <typename Fn>
void withDatabase(const QString &path, Fn fn)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        fn(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace tolvu::testing

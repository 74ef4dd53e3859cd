// Direct access to a store file from tests, beside the model context.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTest>
#include <QUuid>
#include <optional>

namespace tolvu::testing {

// The eleven tables in schema order.
inline const QStringList kStoreTables{
    QStringLiteral("Document"),      QStringLiteral("Workspace"),  QStringLiteral("DocumentView"),
    QStringLiteral("WorkspaceView"), QStringLiteral("AccessGrant"), QStringLiteral("Invitation"),
    QStringLiteral("Organization"),  QStringLiteral("TeamMember"), QStringLiteral("TolvuTask"),
    QStringLiteral("TaskSchedule"),  QStringLiteral("StatusDefinition"),
};

// Beside them, the document search index: its table, the tables SQLite keeps it in, and its fill mark.
inline const QStringList kSearchIndexTables{
    QStringLiteral("DocumentSearch"),         QStringLiteral("DocumentSearch_data"),
    QStringLiteral("DocumentSearch_idx"),     QStringLiteral("DocumentSearch_content"),
    QStringLiteral("DocumentSearch_docsize"), QStringLiteral("DocumentSearch_config"),
    QStringLiteral("DocumentSearchFill"),
};

// After them, the documents whose task records are in step with their cards.
inline const QStringList kTasksInStepTables{QStringLiteral("DocumentTasksInStep")};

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

// The names of the tables in the order they were made, SQLite's own left out; none when the query fails.
inline std::optional<QStringList> tableNames(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                                   "LIKE 'sqlite_%' ORDER BY rowid")))
        return std::nullopt;
    QStringList tables;
    while (query.next())
        tables.append(query.value(0).toString());
    return tables;
}

// The content, plainText and yjsState columns of the first Document row with that id, as the file
// holds them (a NULL column is a null QVariant); empty when no row has the id.
inline QVariantList storedDocumentText(const QString &path, const QUuid &id)
{
    QVariantList columns;
    withDatabase(path, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.prepare(QStringLiteral(
            "SELECT \"content\", \"plainText\", \"yjsState\" FROM \"Document\" WHERE \"id\" = ? ORDER BY \"pk\"")));
        query.addBindValue(id.toString(QUuid::WithoutBraces).toUpper());
        QVERIFY(query.exec());
        if (query.next()) {
            for (int i = 0; i < 3; ++i)
                columns.append(query.isNull(i) ? QVariant() : query.value(i));
        }
    });
    return columns;
}

} // namespace tolvu::testing

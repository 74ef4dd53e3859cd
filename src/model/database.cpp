#include "database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace tolvu::model {

namespace {

// SQLite's own words ("attempt to write a readonly database"), without the driver's step that failed.
QString errorText(const QSqlError &error)
{
    const QString fromDatabase = error.databaseText().trimmed();
    return fromDatabase.isEmpty() ? error.text() : fromDatabase;
}

} // namespace

Database::~Database()
{
    if (m_connection.isEmpty())
        return;
    m_statements.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

core::Status Database::open(const QString &path)
{
    m_connection = QStringLiteral("tolvu-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid())
        return core::Status::failure(QStringLiteral("the SQLite driver is not available"));
    db.setDatabaseName(path);
    if (!db.open())
        return core::Status::failure(errorText(db.lastError()));
    if (auto s = exec(QStringLiteral("PRAGMA journal_mode=WAL")); !s)
        return s;
    return exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

core::Status Database::exec(const QString &sql, const QVariantList &bindings)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery prepared(QSqlDatabase::database(m_connection, false));
        if (!prepared.prepare(sql))
            return core::Status::failure(errorText(prepared.lastError()));
        it = m_statements.insert(sql, prepared);
    }
    QSqlQuery &query = *it;
    for (int i = 0; i < bindings.size(); ++i)
        query.bindValue(i, bindings[i]);
    const bool ok = query.exec();
    const QString error = ok ? QString() : errorText(query.lastError());
    query.finish();
    if (!ok)
        return core::Status::failure(error);
    return {};
}

core::Result<QVariant> Database::scalar(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(sql))
        return core::Result<QVariant>::failure(errorText(query.lastError()));
    if (!query.next())
        return QVariant();
    return query.value(0);
}

core::Result<QList<QVariantList>> Database::rows(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(sql))
        return core::Result<QList<QVariantList>>::failure(errorText(query.lastError()));
    QList<QVariantList> result;
    const int columns = query.record().count();
    while (query.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(query.value(c));
        result.append(std::move(row));
    }
    return result;
}

core::Status Database::forEachRow(const QString &sql, const std::function<void(const QVariantList &)> &visit)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(sql))
        return core::Status::failure(errorText(query.lastError()));
    const int columns = query.record().count();
    QVariantList row;
    row.reserve(columns);
    while (query.next()) {
        row.clear();
        for (int c = 0; c < columns; ++c)
            row.append(query.value(c));
        visit(row);
    }
    return {};
}

core::Status Database::begin()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return core::Status::failure(errorText(db.lastError()));
    return {};
}

core::Status Database::commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.commit())
        return core::Status::failure(errorText(db.lastError()));
    return {};
}

void Database::rollback() { QSqlDatabase::database(m_connection, false).rollback(); }

} // namespace tolvu::model

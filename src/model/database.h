// A SQLite connection owned for the context's lifetime; statements always bind parameters.
#pragma once

#include <functional>

#include <core/result.h>

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace tolvu::model {

class Database final
{
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    core::Status open(const QString &path);
    core::Status exec(const QString &sql, const QVariantList &bindings = {});
    core::Result<QVariant> scalar(const QString &sql);
    // Every row of a query as a list of column values.
    core::Result<QList<QVariantList>> rows(const QString &sql);
    // Hands each row to the visitor as it is read, without holding the whole result.
    core::Status forEachRow(const QString &sql, const std::function<void(const QVariantList &)> &visit);
    core::Status begin();
    core::Status commit();
    void rollback();

private:
    QString m_connection;
    QHash<QString, QSqlQuery> m_statements; // prepared once per text
};

} // namespace tolvu::model

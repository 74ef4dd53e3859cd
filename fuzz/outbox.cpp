// The registry outbox's rows as a store file may hold them: one row a line, kind, id, change and
// sequence apart by tabs, read back by the outbox as at start.
#include "fuzzsupport.h"

#include <model/database.h>
#include <sync/registryoutbox.h>


#include <cstddef>
#include <cstdint>

using namespace tolvu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    static auto *db = [] {
        auto *made = new model::Database;
        if (!made->open(QStringLiteral(":memory:")))
            qFatal("cannot open the outbox store");
        sync::RegistryOutbox probe;
        probe.setUserId(QStringLiteral("user_fuzz"));
        if (!probe.attach(*made))
            qFatal("cannot make the outbox table");
        return made;
    }();
    (void)db->exec(QStringLiteral("DELETE FROM \"RegistryOutbox\""));
    const QList<QByteArray> lines = fuzz::bytes(data, size).split('\n');
    for (const QByteArray &line : lines) {
        QList<QByteArray> fields = line.split('\t');
        while (fields.size() < 4)
            fields.append(QByteArray());
        QVariantList row{QStringLiteral("user_fuzz")};
        for (int i = 0; i < 4; ++i)
            row.append(QString::fromUtf8(fields.at(i)));
        (void)db->exec(QStringLiteral("INSERT OR REPLACE INTO \"RegistryOutbox\" (\"userId\", \"kind\", \"id\", \"change\", "
                                      "\"sequence\") VALUES (?, ?, ?, ?, ?)"),
                       row);
    }
    sync::RegistryOutbox outbox;
    outbox.setUserId(QStringLiteral("user_fuzz"));
    (void)outbox.attach(*db);
    (void)outbox.pendingEntries();
    // A newer change on top of what was read, as the next local edit makes.
    for (const sync::RegistryOutbox::Entry &entry : outbox.pendingEntries())
        outbox.record(entry.kind, entry.id, sync::RegistryOutbox::Change::update);
    return 0;
}

// The supervisor's ledger of what the crash driver announced, and the check of a folder after a kill
// against it.
#pragma once

#include "crashstore.h"

#include <editor/customdictionarymanager.h>
#include <lifecycle/backupfile.h>
#include <model/database.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStringList>
#include <optional>

namespace tolvu::reliability {

// What the supervisor knows from the driver's lines.
struct CrashLedger
{
    // The last acknowledged state of each key. Only an "A" line or a finished check changes it. A
    // key that is missing here counts as holding its default value.
    QHash<QString, QString> acked;
    // States announced by the latest "I" line and not yet settled. An "A" line moves them to
    // acked, an "N" line drops them, and a check settles them by what the folder holds.
    QHash<QString, QString> pending;
    // Signed in: for acknowledged states the registry may replace, the state it may put back.
    QHash<QString, QString> fallback;
    // Invitations the access room confirmed ("H <document id> <address>"): address -> document id.
    QHash<QString, QString> shares;
    // Bytes after the last newline, kept until a later call to take completes the line.
    QByteArray partial;
    int lines = 0;

    // Whether the state may be what the key holds: the acknowledged one or its fallback.
    bool allows(const QString &key, const QString &value, const QString &defaultValue) const
    {
        // The contains test matters because a missing key yields a null QString, which compares
        // equal to an empty one, so an empty value would pass for a key without a fallback.
        return value == acked.value(key, defaultValue) || (fallback.contains(key) && fallback.value(key) == value);
    }

    void take(const QByteArray &bytes)
    {
        // Input may break anywhere, even inside a UTF-8 character, so bytes are gathered first and
        // only whole lines are decoded.
        partial += bytes;
        qsizetype end;
        while ((end = partial.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(partial.left(end));
            partial.remove(0, end + 1);
            ++lines;
            if (line.startsWith(u"I ")) {
                // Replaces the whole pending set rather than merging into it.
                pending = decodeStates(line.mid(2));
            } else if (line == u"A" || line.startsWith(u"A ")) {
                // What the registry may put back for each key, should the new state be provisional.
                QHash<QString, QString> lastFallback;
                for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
                    // This must run before acked is overwritten below, as it reads the old state.
                    // An existing fallback wins over the acknowledged state: with acked b and
                    // fallback a, acknowledging c provisionally keeps a as the fallback, not b.
                    // Because take removes the entry, a key not listed as provisional ends up with
                    // no fallback.
                    lastFallback.insert(it.key(), fallback.contains(it.key()) ? fallback.take(it.key())
                                                                              : acked.value(it.key(), QStringLiteral("x")));
                    acked.insert(it.key(), it.value());
                }
                pending.clear();
                // A bare "A" leaves nothing after mid(2), so no key is provisional.
                const QHash<QString, QString> provisional = decodeStates(line.mid(2));
                for (auto it = provisional.cbegin(); it != provisional.cend(); ++it) {
                    // Keys that were not pending are ignored, and a fallback equal to the new
                    // state would allow nothing extra, so neither is stored.
                    if (lastFallback.contains(it.key()) && lastFallback.value(it.key()) != it.value())
                        fallback.insert(it.key(), lastFallback.value(it.key()));
                }
            } else if (line == u"N") {
                pending.clear();
            } else if (line.startsWith(u"H ")) {
                // An "H" line with more or fewer than three parts is skipped. A later line for the
                // same address replaces the earlier document id.
                const QStringList parts = line.split(u' ');
                if (parts.size() == 3)
                    shares.insert(parts.at(2), parts.at(1));
            }
        }
    }
};

// The state assumed for a key with no entry. Keys starting with "k " hold counts written as "n"
// plus a number, so a missing dictionary or settings file, read as 0, compares equal to "n0".
inline QString defaultValue(const QString &key) { return key.startsWith(u"k ") ? QStringLiteral("n0") : QStringLiteral("x"); }

// Compares one folder with a ledger. Besides reporting problems, check rewrites the ledger to
// serve as the baseline for the next run, so calling it twice on the same ledger is not a repeat
// of the same test.
class CrashChecker
{
public:
    explicit CrashChecker(const QString &dir) : m_dir(dir) {}

    // Problems found in the folder, given what was acknowledged and what was under way.
    QStringList check(CrashLedger &ledger)
    {
        QStringList problems;
        const QString storePath = m_dir.filePath(QStringLiteral("store.sqlite"));
        if (QFileInfo::exists(storePath)) {
            model::Database db;
            if (const core::Status opened = db.open(storePath); !opened) {
                problems.append(QStringLiteral("the store file does not open: ") + opened.error());
            } else {
                // SQLite answers with a single row "ok" when it finds no damage, and otherwise
                // with rows describing it, so the whole list is compared.
                QStringList answers;
                const core::Status ran = db.forEachRow(QStringLiteral("PRAGMA integrity_check"),
                                                       [&answers](const model::RowCursor &row) { answers.append(row.text(0)); });
                if (!ran || answers != QStringList{QStringLiteral("ok")})
                    problems.append(QStringLiteral("integrity_check: ") + (ran ? answers.join(u"; ") : ran.error()));
            }
        }
        QHash<QString, QString> actual;
        {
            model::ModelContext context;
            if (const core::Status opened = context.open(storePath); !opened) {
                problems.append(QStringLiteral("the store does not open: ") + opened.error());
                // Without the stored states there is nothing to compare, so the ledger is left
                // untouched, with its pending states still in place.
                return problems;
            }
            actual = storeStates(context);
        }
        // When the count can't be read, no entry is made and the key is compared as "n0" below, so
        // a second problem may follow the first.
        if (const auto words = dictionaryCount(problems))
            actual.insert(QStringLiteral("k ") + crashWordsKey, QStringLiteral("n%1").arg(*words));
        if (const auto setting = settingValue(problems))
            actual.insert(QStringLiteral("k ") + crashSettingKey, QStringLiteral("n%1").arg(*setting));
        checkBackups(problems);

        QSet<QString> keys(ledger.acked.keyBegin(), ledger.acked.keyEnd());
        for (auto it = ledger.pending.cbegin(); it != ledger.pending.cend(); ++it)
            keys.insert(it.key());
        QStringList applied, notApplied;
        for (const QString &key : std::as_const(keys)) {
            const QString before = ledger.acked.value(key, defaultValue(key));
            const QString now = actual.value(key, defaultValue(key));
            const bool isPending = ledger.pending.contains(key);
            // Example: acked b, fallback a, folder a is accepted as a restored state. If the
            // pending state is also a, the edit itself explains the value, and the later branch
            // handles it.
            if (now != before && ledger.fallback.contains(key) && now == ledger.fallback.value(key) &&
                !(isPending && now == ledger.pending.value(key))) {
                // The registry put back the state acknowledged before an edit that was not yet due.
                if (isPending)
                    notApplied.append(key);
                ledger.acked.insert(key, now);
                ledger.fallback.remove(key);
                continue;
            }
            // A pending state equal to the old one proves nothing either way, so it is kept out of
            // notApplied here and out of applied below.
            if (now == before && !(isPending && ledger.pending.value(key) == before)) {
                if (isPending)
                    notApplied.append(key);
                continue;
            }
            if (isPending && now == ledger.pending.value(key)) {
                if (now != before)
                    applied.append(key);
                continue;
            }
            if (now != before)
                problems.append(QStringLiteral("%1 is \"%2\", acknowledged \"%3\"%4")
                                    .arg(key, now, before,
                                         isPending ? QStringLiteral(", under way \"%1\"").arg(ledger.pending.value(key))
                                                   : QString()));
        }
        // States announced together must land together. If two keys were pending and only one
        // shows its new state, the kill split the change, even though each value alone would be
        // acceptable.
        if (!applied.isEmpty() && !notApplied.isEmpty())
            problems.append(QStringLiteral("half applied: %1 changed, %2 did not")
                                .arg(applied.join(u", "), notApplied.join(u", ")));
        // What the store holds now is what the next run starts from.
        for (auto it = ledger.pending.cbegin(); it != ledger.pending.cend(); ++it)
            ledger.acked.insert(it.key(), actual.value(it.key(), defaultValue(it.key())));
        ledger.pending.clear();
        // So is a row the ledger never heard of: one whose creation was stored but not yet announced
        // when the kill came (the driver announces a new row after the fact).
        for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
            // Only unknown keys are adopted, so acknowledged states are not overwritten by what
            // the folder holds.
            if (!ledger.acked.contains(it.key()))
                ledger.acked.insert(it.key(), it.value());
        }
        return problems;
    }

private:
    std::optional<int> dictionaryCount(QStringList &problems)
    {
        QFile file(m_dir.filePath(editor::CustomDictionaryManager::fileName));
        if (!file.exists())
            return 0;
        if (!file.open(QIODevice::ReadOnly)) {
            problems.append(QStringLiteral("the dictionary does not read"));
            return std::nullopt;
        }
        const QStringList words = editor::CustomDictionaryManager::splitWords(QString::fromUtf8(file.readAll()));
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (words.at(i) != QStringLiteral("word%1").arg(i + 1)) {
                problems.append(QStringLiteral("the dictionary is cut: line %1 is \"%2\"").arg(i + 1).arg(words.at(i)));
                return std::nullopt;
            }
        }
        return int(words.size());
    }

    std::optional<int> settingValue(QStringList &problems)
    {
        const QString path = m_dir.filePath(QStringLiteral("settings.ini"));
        // Tested first because QSettings treats a missing file as empty settings, not as an error.
        if (!QFileInfo::exists(path))
            return 0;
        QSettings settings(path, QSettings::IniFormat);
        if (settings.status() != QSettings::NoError) {
            problems.append(QStringLiteral("the settings file does not read"));
            return std::nullopt;
        }
        bool ok = true;
        // An absent entry reads as 0, while text that is not a whole number, including an empty
        // one, clears ok.
        const int value = settings.value(crashSettingName, 0).toString().toInt(&ok);
        if (!ok) {
            problems.append(QStringLiteral("the setting is cut: ") + settings.value(crashSettingName).toString());
            return std::nullopt;
        }
        return value;
    }

    void checkBackups(QStringList &problems)
    {
        const QDir backups(m_dir.filePath(QStringLiteral("Backups")));
        // A missing folder gives an empty list and no problem. Each backup is only tested for
        // being readable and decodable, not compared with the ledger, and a bad one does not stop
        // the rest.
        for (const QString &name : backups.entryList({QStringLiteral("backup-*.json")}, QDir::Files)) {
            QFile file(backups.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                problems.append(name + QStringLiteral(" does not read"));
                continue;
            }
            if (const auto data = lifecycle::BackupData::decode(lifecycle::readBackupBytes(file)); !data)
                problems.append(name + QStringLiteral(" does not decode: ") + data.error());
        }
    }

    QDir m_dir;
};

} // namespace tolvu::reliability

// The line protocol between the crash driver and its supervisor, and the states both compare.
// Driver lines: "I <state>|<state>..." before a call that may save (what the touched items are after it),
// "A" once the call saved, "N" when it saved nothing. A state is "<kind> <key> <value>". Signed in, "A"
// may carry states ("A <state>|...") that were saved but are held by no outbox entry: the registry's
// full state may put back the one acknowledged before them.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace tolvu::reliability {

// Kinds: "d" document ("v<version> t<0|1> w<workspace id or ->"), "w" workspace ("p<parent id or ->"),
// "k" counter (custom words, a setting), value "n<count>". The value "x" means the item is gone.
struct ItemState
{
    QString kind;
    QString key;
    QString value;
};

inline QString itemKey(const ItemState &state) { return state.kind + u' ' + state.key; }

inline QString encodeStates(const QList<ItemState> &states)
{
    QStringList parts;
    for (const ItemState &state : states)
        parts.append(state.kind + u' ' + state.key + u' ' + state.value);
    return parts.join(u'|');
}

// Keyed by itemKey; malformed parts are skipped.
inline QHash<QString, QString> decodeStates(const QString &text)
{
    QHash<QString, QString> out;
    for (const QString &part : text.split(u'|', Qt::SkipEmptyParts)) {
        const qsizetype first = part.indexOf(u' ');
        const qsizetype second = first < 0 ? -1 : part.indexOf(u' ', first + 1);
        if (second < 0)
            continue;
        out.insert(part.left(second), part.mid(second + 1));
    }
    return out;
}

inline const QString crashWordsKey = QStringLiteral("words");
inline const QString crashSettingKey = QStringLiteral("setting");
inline const QString crashSettingName = QStringLiteral("crashCounter");

} // namespace tolvu::reliability

// Stored and dropped data: the custom dictionary file, a task's drag text and the store's column
// values as text, bytes and numbers. The first byte picks the reader.
#include "fuzzsupport.h"

#include <editor/customdictionarymanager.h>
#include <model/fields.h>
#include <model/tolvutask.h>
#include <sidebar/sidebardragpayload.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace tolvu;

namespace {

// Every column decoder on one stored value.
void storedFuzzColumns(const QVariant &value)
{
    using namespace model::storage;
    QUuid uuid;
    std::optional<QUuid> optionalUuid;
    QString text;
    std::optional<QString> optionalText;
    int number = 0;
    bool flag = false;
    double real = 0;
    std::optional<double> optionalReal;
    QDateTime date;
    std::optional<QDateTime> optionalDate;
    std::optional<QByteArray> blob;
    QStringList list;
    decode(value, uuid);
    decode(value, optionalUuid);
    decode(value, text);
    decode(value, optionalText);
    decode(value, number);
    decode(value, flag);
    decode(value, real);
    decode(value, optionalReal);
    decode(value, date);
    decode(value, optionalDate);
    decode(value, blob);
    decode(value, list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size == 0)
        return 0;
    const QByteArray body = fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0: {
        static const QString folder = fuzz::scratchFolder();
        const QString path = QDir(folder).filePath(QStringLiteral("custom-dictionary.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(body) != body.size())
            qFatal("cannot write the dictionary file");
        file.close();
        editor::CustomDictionaryManager dictionary(path, {path});
        (void)dictionary.allWords();
        break;
    }
    case 1:
        (void)model::TolvuTaskDragItem::decode(body);
        break;
    case 2:
        storedFuzzColumns(QVariant(QString::fromUtf8(body)));
        storedFuzzColumns(QVariant(QByteArray(body.constData(), body.size())));
        break;
    case 3: {
        // Numbers as SQLite hands them back: a 64-bit integer or a double from the first eight bytes.
        if (body.size() < 8)
            break;
        qint64 integer = 0;
        double real = 0;
        std::memcpy(&integer, body.constData(), sizeof integer);
        std::memcpy(&real, body.constData(), sizeof real);
        storedFuzzColumns(QVariant(integer));
        storedFuzzColumns(QVariant(real));
        break;
    }
    case 4:
        (void)sidebar::SidebarDragItem::fromTransferText(QString::fromUtf8(body));
        break;
    }
    return 0;
}

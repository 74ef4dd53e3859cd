// JSON text written one value at a time, byte for byte as QJsonDocument::toJson prints the same tree.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringView>

class QIODevice;

namespace tolvu::lifecycle {

// Object members must be given in QJsonObject's order (sorted keys); the writer does not reorder.
// With a device, text is written to it in chunks as it grows; without one, takeText() returns it all.
class JsonStreamWriter final
{
public:
    enum class Format { Indented, Compact };

    explicit JsonStreamWriter(QIODevice *device = nullptr, Format format = Format::Indented);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(QStringView name);
    void key(QLatin1String name);

    void value(QStringView text);
    void value(QLatin1String text);
    void value(qint64 number);
    void value(int number) { value(qint64(number)); }
    void value(double number);
    void value(bool flag);
    void valueNull();
    // A string holding the bytes in standard Base64 with padding.
    void base64Value(QByteArrayView bytes);

    // Writes what is left to the device; false when any write to it failed.
    bool finish();
    bool failed() const { return m_failed; }
    QByteArray takeText() { return std::move(m_text); }

private:
    void beginValue();
    void open(char bracket);
    void close(char bracket);
    template <typename Text>
    void writeKey(Text name);
    void appendEscaped(QStringView text);
    void appendEscaped(QLatin1String text);
    void flushIfFull();

    QIODevice *m_device = nullptr;
    bool m_compact = false;
    bool m_failed = false;
    QByteArray m_text;
    // One entry per open container: whether it holds an element yet.
    QList<bool> m_hasElements;
    // A key was written and its value comes next.
    bool m_afterKey = false;
};

} // namespace tolvu::lifecycle

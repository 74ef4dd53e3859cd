// The frame a second start hands the running instance: what round-trips, and hostile frames read as none.
#include <core/handoverframe.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;

class HandOverFrameTest final : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("none") << QStringList();
        QTest::newRow("one") << QStringList{u"tolvu://open?id=1"_s};
        QTest::newRow("empty and non-ASCII") << QStringList{QString(), u"tolvu://open?t=\u00e9\U0001F600"_s};
    }

    void roundTrip()
    {
        QFETCH(QStringList, urls);
        QCOMPARE(core::readHandOverFrame(core::handOverFrame(urls)), std::optional<QStringList>(urls));
    }

    void hostileFrame_readsAsNone_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("count cut short") << QByteArray::fromHex("0000");
        // Used to size the list from the count: billions of strings for a four-byte frame.
        QTest::newRow("huge count") << QByteArray::fromHex("fffffffe");
        QTest::newRow("count over the bytes") << QByteArray::fromHex("00000003ffffffffffffffff");
        QTest::newRow("string cut short") << QByteArray::fromHex("000000010000000a0074");
        QTest::newRow("odd string length") << QByteArray::fromHex("000000010000000100");
        QTest::newRow("string claiming 2 GB") << QByteArray::fromHex("000000017ffffffe00740074");
    }

    void hostileFrame_readsAsNone()
    {
        QFETCH(QByteArray, frame);
        QCOMPARE(core::readHandOverFrame(frame), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(HandOverFrameTest)
#include "tst_handoverframe.moc"

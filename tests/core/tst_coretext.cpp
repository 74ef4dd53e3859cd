// UUID text, cutting by user-perceived characters, line splitting, trimming, lone surrogates and relative dates.
#include <core/relativedate.h>
#include <core/text.h>
#include <core/uuid.h>

#include <QTest>

using namespace tolvu::core;

// Checks text helpers against tables of input and expected output: UUID parsing and printing,
// cutting and counting by visible character, line splitting, trimming, repair of broken UTF-16 and
// wordings for relative dates. Each _data slot supplies rows to the slot named like it, and only
// the UUID round trip has no table. The functions are called directly with values and no state
// passes between tests; even the current time is an argument, so the results don't depend on the
// clock.
class CoreTextTest final : public QObject
{
    Q_OBJECT

private slots:
    void parseUuid_acceptsOnlyCanonicalForm_data();
    void parseUuid_acceptsOnlyCanonicalForm();
    void uuidText_isUpperCaseAndRoundTrips();
    void prefixCharacters_countsGraphemes_data();
    void prefixCharacters_countsGraphemes();
    void splitLines_splitsAtEveryNewline_data();
    void splitLines_splitsAtEveryNewline();
    void trimSpaces_removesSpaceSeparatorsAndTabsOnly_data();
    void trimSpaces_removesSpaceSeparatorsAndTabsOnly();
    void replaceLoneSurrogates_keepsPairs_data();
    void replaceLoneSurrogates_keepsPairs();
    void relativeDateText_wordings_data();
    void relativeDateText_wordings();
};

void CoreTextTest::parseUuid_acceptsOnlyCanonicalForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    const QString upper = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    QTest::newRow("upper case") << upper << true;
    QTest::newRow("lower case") << upper.toLower() << true;
    QTest::newRow("mixed case") << QStringLiteral("3f2504E0-4f89-11D3-9a0C-0305e82c3301") << true;
    // The nil UUID is a valid result, so success has to be judged by the optional having a value
    // and not by QUuid::isNull.
    QTest::newRow("nil") << QStringLiteral("00000000-0000-0000-0000-000000000000") << true;
    // QUuid's own text parser takes braces as well, but here only the bare form of 36 characters
    // counts.
    QTest::newRow("braces") << u'{' + upper + u'}' << false;
    QTest::newRow("no hyphens") << QString(upper).remove(u'-') << false;
    QTest::newRow("35 characters") << upper.left(35) << false;
    QTest::newRow("37 characters") << upper + u'0' << false;
    // The length is still 36 and there are still four hyphens; only their positions are wrong.
    QTest::newRow("hyphen moved") << QStringLiteral("3F2504E04-F89-11D3-9A0C-0305E82C3301") << false;
    QTest::newRow("non-hex letter") << QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C330G") << false;
    // One space plus 35 characters makes 36, so a length check alone would let this through.
    QTest::newRow("leading space") << u' ' + upper.left(35) << false;
    // U+FF13 is a digit three to Unicode but not an ASCII hex digit. In UTF-8 it takes three
    // bytes, so the byte reader sees 38 bytes instead of 36.
    QTest::newRow("full-width digit") << QString(upper).replace(0, 1, QChar(0xFF13)) << false;
    QTest::newRow("urn form") << QStringLiteral("urn:uuid:") + upper << false;
    QTest::newRow("empty") << QString() << false;
}

// Besides validity, checks that an accepted text prints back in upper case, whatever case it came
// in.
void CoreTextTest::parseUuid_acceptsOnlyCanonicalForm()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto parsed = parseUuid(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(uuidText(*parsed), text.toUpper());
    // The reader of UTF-8 bytes answers the same.
    QCOMPARE(parseUuidUtf8(text.toUtf8()), parsed);
}

// Tries 20 fresh ids through both printers and back through the parser, then a few fixed values.
void CoreTextTest::uuidText_isUpperCaseAndRoundTrips()
{
    for (int i = 0; i < 20; ++i) {
        const QUuid id = newUuid();
        const QString text = uuidText(id);
        // 32 hex digits and 4 hyphens.
        QCOMPARE(text.size(), 36);
        QCOMPARE(text, text.toUpper());
        QCOMPARE(uuidTextLower(id), text.toLower());
        // Compares with Qt's own text, so the two printers can't agree with each other on a wrong
        // order of digits.
        QCOMPARE(uuidTextLower(id), id.toString(QUuid::WithoutBraces));
        QCOMPARE(parseUuid(text), std::optional<QUuid>(id));
        QCOMPARE(parseUuid(text.toLower()), std::optional<QUuid>(id));
    }
    QVERIFY(newUuid() != newUuid());
    QCOMPARE(uuidText(QUuid()), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    // Holds every hex letter in lower case, which a random id need not do.
    QCOMPARE(uuidText(QUuid(QStringLiteral("{0123abcd-89ef-4567-8abc-def012345678}"))),
             QStringLiteral("0123ABCD-89EF-4567-8ABC-DEF012345678"));
}

// n limits the prefix, while count is the length of the whole text, so the "zero" row expects an
// empty prefix and a count of 3.
void CoreTextTest::prefixCharacters_countsGraphemes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("count");
    // Four emoji of two UTF-16 units each and three joiners make 11 units, but one visible
    // character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString accented = QStringLiteral("e\u0301\u0323"); // e with two combining marks
    // Two regional indicators form one flag, which is four UTF-16 units.
    const QString flag = QStringLiteral("\U0001F1EE\U0001F1F8");
    QTest::newRow("plain cut") << QStringLiteral("abcdef") << 3 << QStringLiteral("abc") << 6;
    QTest::newRow("shorter than n") << QStringLiteral("abc") << 5 << QStringLiteral("abc") << 3;
    QTest::newRow("exactly n") << QStringLiteral("abc") << 3 << QStringLiteral("abc") << 3;
    QTest::newRow("zero") << QStringLiteral("abc") << 0 << QString() << 3;
    QTest::newRow("empty text") << QString() << 4 << QString() << 0;
    // Each emoji is a surrogate pair, so two characters are four units; cutting after two units
    // would keep only the first.
    QTest::newRow("emoji count once") << QStringLiteral("\U0001F600\U0001F601\U0001F602") << 2
                                      << QStringLiteral("\U0001F600\U0001F601") << 3;
    // The text has 3 + 3 + 1 = 7 units but 3 characters, and the cut must not strip the marks from
    // the letter.
    QTest::newRow("combining marks stay with letter") << accented + accented + u'x' << 1 << accented << 3;
    QTest::newRow("ZWJ family is one") << family + u'x' + family << 2 << family + u'x' << 3;
    // Four regional indicators in a row have to be paired from the start: two flags, and the cut
    // falls between them.
    QTest::newRow("flag is one") << flag + flag << 1 << flag << 2;
    // The pair counts as one character here, whereas splitLines breaks at each of the two.
    QTest::newRow("CR LF is one") << QStringLiteral("a\r\nb") << 2 << QStringLiteral("a\r\n") << 3;
    QTest::newRow("skin tone modifier")
        << QStringLiteral("\U0001F44D\U0001F3FDz") << 1 << QStringLiteral("\U0001F44D\U0001F3FD") << 2;
}

void CoreTextTest::prefixCharacters_countsGraphemes()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QFETCH(int, count);
    QCOMPARE(prefixCharacters(text, n), expected);
    // QCOMPARE wants the same type on both sides, hence the conversion of the int column.
    QCOMPARE(characterCount(text), qsizetype(count));
}

void CoreTextTest::splitLines_splitsAtEveryNewline_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // A text with n newline characters gives n + 1 lines, so an empty text is one empty line and
    // not an empty list.
    QTest::newRow("empty") << QString() << QStringList{QString()};
    QTest::newRow("no newline") << QStringLiteral("abc") << QStringList{QStringLiteral("abc")};
    // Each of these characters ends a line by itself; the names double as row labels.
    const QList<std::pair<const char *, char16_t>> kinds{
        {"line feed", u'\n'},
        {"carriage return", u'\r'},
        {"vertical tab", u'\v'},
        {"form feed", u'\f'},
        {"next line", u'\u0085'},
        {"line separator", u'\u2028'},
        {"paragraph separator", u'\u2029'},
    };
    for (const auto &[name, c] : kinds)
        QTest::newRow(name) << QStringLiteral("a") + QChar(c) + QStringLiteral("b")
                            << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // Carriage return and line feed are two separate breaks, so an empty line appears between
    // them.
    QTest::newRow("CR LF gives an empty line")
        << QStringLiteral("a\r\nb") << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("trailing newline") << QStringLiteral("a\n") << QStringList{QStringLiteral("a"), QString()};
    // Two line feeds give three lines, and the spaces around x are left alone.
    QTest::newRow("blank lines kept")
        << QStringLiteral("\n\n x ") << QStringList{QString(), QString(), QStringLiteral(" x ")};
}

void CoreTextTest::splitLines_splitsAtEveryNewline()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(splitLines(text), lines);
}

void CoreTextTest::trimSpaces_removesSpaceSeparatorsAndTabsOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("spaces and tabs") << QStringLiteral(" \t a b \t ") << QStringLiteral("a b");
    // These belong to Unicode's space separators, so trimming must go beyond the ASCII space.
    QTest::newRow("no-break and ideographic spaces")
        << QStringLiteral("\u00A0a\u3000") << QStringLiteral("a");
    QTest::newRow("em and thin spaces") << QStringLiteral("\u2003\u2009a\u202F") << QStringLiteral("a");
    // Newlines are not trimmed, and they also shield whatever lies behind them.
    QTest::newRow("newlines stay") << QStringLiteral("\na\n") << QStringLiteral("\na\n");
    QTest::newRow("spaces around a newline") << QStringLiteral(" \n ") << QStringLiteral("\n");
    // Despite its name, U+200B is a format character in Unicode and not a space separator.
    QTest::newRow("zero-width space is not a space")
        << QStringLiteral("\u200Ba") << QStringLiteral("\u200Ba");
    QTest::newRow("only spaces") << QStringLiteral(" \t\u00A0") << QString();
    QTest::newRow("inner spaces kept") << QStringLiteral("a  \t b") << QStringLiteral("a  \t b");
}

void CoreTextTest::trimSpaces_removesSpaceSeparatorsAndTabsOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(trimSpaces(text), expected);
}

void CoreTextTest::replaceLoneSurrogates_keepsPairs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Together the two units encode U+1F600; either one without its partner is invalid UTF-16.
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const QChar replacement(QChar::ReplacementCharacter);
    QTest::newRow("none") << QStringLiteral("plain é") << QStringLiteral("plain é");
    QTest::newRow("a pair") << QString(high) + low << QString(high) + low;
    // Each lone unit is exchanged for one replacement character, so the length of the text doesn't
    // change.
    QTest::newRow("a high one alone") << u'a' + QString(high) + u'b' << u'a' + QString(replacement) + u'b';
    QTest::newRow("a low one alone") << QString(low) + u'b' << QString(replacement) + u'b';
    QTest::newRow("a high one at the end") << u'a' + QString(high) << u'a' + QString(replacement);
    // The first high unit has no low one right after it and is replaced; the second forms a pair
    // with the low one and stays.
    QTest::newRow("two high ones, then a low one") << QString(high) + high + low
                                                   << QString(replacement) + high + low;
    // Both halves are there, but a pair must start with the high one, so both are replaced.
    QTest::newRow("reversed pair") << QString(low) + high << QString(replacement) + replacement;
}

void CoreTextTest::replaceLoneSurrogates_keepsPairs()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(replaceLoneSurrogates(text), expected);
}

// Named differs from Full at zero and for a single day, week, month or year, where a word such as
// "yesterday" replaces the number. A single second, minute or hour keeps its number.
void CoreTextTest::relativeDateText_wordings_data()
{
    QTest::addColumn<qint64>("offsetSeconds"); // date minus now
    QTest::addColumn<QString>("abbreviated");
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("named");
    constexpr qint64 minute = 60, hour = 3600, day = 86400;
    // A difference of zero is worded as past, "0 seconds ago", except in the named style.
    QTest::newRow("now") << qint64(0) << QStringLiteral("0 sec. ago") << QStringLiteral("0 seconds ago")
                         << QStringLiteral("now");
    QTest::newRow("1 second ago") << -1LL << QStringLiteral("1 sec. ago") << QStringLiteral("1 second ago")
                                  << QStringLiteral("1 second ago");
    QTest::newRow("59 seconds ago") << -59LL << QStringLiteral("59 sec. ago")
                                    << QStringLiteral("59 seconds ago") << QStringLiteral("59 seconds ago");
    QTest::newRow("1 minute ago") << -minute << QStringLiteral("1 min. ago") << QStringLiteral("1 minute ago")
                                  << QStringLiteral("1 minute ago");
    // 3599 seconds are 59.98 minutes; the part is cut off, not rounded up to 60 minutes or an
    // hour.
    QTest::newRow("59 minutes 59 seconds ago")
        << -(hour - 1) << QStringLiteral("59 min. ago") << QStringLiteral("59 minutes ago")
        << QStringLiteral("59 minutes ago");
    QTest::newRow("1 hour ago") << -hour << QStringLiteral("1 hr. ago") << QStringLiteral("1 hour ago")
                                << QStringLiteral("1 hour ago");
    QTest::newRow("5 hours ago") << -5 * hour << QStringLiteral("5 hr. ago") << QStringLiteral("5 hours ago")
                                 << QStringLiteral("5 hours ago");
    // Days have no shorter form, so the abbreviated and full texts are the same.
    QTest::newRow("1 day ago") << -day << QStringLiteral("1 day ago") << QStringLiteral("1 day ago")
                               << QStringLiteral("yesterday");
    QTest::newRow("3 days ago") << -3 * day << QStringLiteral("3 days ago") << QStringLiteral("3 days ago")
                                << QStringLiteral("3 days ago");
    // Seven days already switch the unit from days to weeks.
    QTest::newRow("1 week ago") << -7 * day << QStringLiteral("1 wk. ago") << QStringLiteral("1 week ago")
                                << QStringLiteral("last week");
    QTest::newRow("2 weeks ago") << -14 * day << QStringLiteral("2 wk. ago") << QStringLiteral("2 weeks ago")
                                 << QStringLiteral("2 weeks ago");
    // Counted back from the fixed date in the test, 60 days reach 15 September 2023, one day short
    // of two calendar months, yet two months are expected.
    QTest::newRow("2 months ago") << -60 * day << QStringLiteral("2 mo. ago")
                                  << QStringLiteral("2 months ago") << QStringLiteral("2 months ago");
    QTest::newRow("1 year ago") << -365 * day << QStringLiteral("1 yr. ago") << QStringLiteral("1 year ago")
                                << QStringLiteral("last year");
    // No leap day lies in this span, so 1095 days are exactly three calendar years back.
    QTest::newRow("3 years ago") << -3 * 365 * day << QStringLiteral("3 yr. ago")
                                 << QStringLiteral("3 years ago") << QStringLiteral("3 years ago");
    QTest::newRow("in 10 minutes") << 10 * minute << QStringLiteral("in 10 min.")
                                   << QStringLiteral("in 10 minutes") << QStringLiteral("in 10 minutes");
    QTest::newRow("in 2 days") << 2 * day << QStringLiteral("in 2 days") << QStringLiteral("in 2 days")
                               << QStringLiteral("in 2 days");
    // 30 days must read as one month and not as four weeks, although a calendar month back from
    // the test's date would be 31 days.
    QTest::newRow("1 month ago") << -30 * day << QStringLiteral("1 mo. ago") << QStringLiteral("1 month ago")
                                 << QStringLiteral("last month");
    QTest::newRow("in 1 day") << day << QStringLiteral("in 1 day") << QStringLiteral("in 1 day")
                              << QStringLiteral("tomorrow");
    QTest::newRow("in 1 week") << 7 * day << QStringLiteral("in 1 wk.") << QStringLiteral("in 1 week")
                               << QStringLiteral("next week");
}

void CoreTextTest::relativeDateText_wordings()
{
    QFETCH(qint64, offsetSeconds);
    QFETCH(QString, abbreviated);
    QFETCH(QString, full);
    QFETCH(QString, named);
    // A fixed moment, 14 November 2023 in UTC, keeps month and year results the same on whatever
    // day the test runs.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    const QDateTime date = now.addSecs(offsetSeconds);
    QCOMPARE(relativeDateText(date, now, RelativeStyle::Abbreviated), abbreviated);
    QCOMPARE(relativeDateText(date, now, RelativeStyle::Full), full);
    QCOMPARE(relativeDateText(date, now, RelativeStyle::Named), named);
}

// Needs no display, since this main creates a QCoreApplication only.
QTEST_GUILESS_MAIN(CoreTextTest)
#include "tst_coretext.moc"

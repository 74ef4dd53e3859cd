/*
 * Converts an editor theme to and from a JSON object and compares two themes. The numeric fields
 * are driven by one table that writing, reading and comparing share, while the other fields are
 * handled by name in each of the three. Reading checks the fields one after another and stops at
 * the first that does not fit, so a caller receives either a complete theme or nothing. Categories
 * travel as their English names and dates as UTC texts.
 */
#include "editortheme.h"

#include <QJsonValue>
#include <cmath>

namespace tolvu::theme {

using namespace Qt::StringLiterals;

namespace {

// Sets both the order of allThemeCategories and what themeCategoryFromRaw can find. A new category
// must be added here as well as in rawValue, or it could be written but not read back.
constexpr ThemeCategory kCategories[] = {ThemeCategory::Minimal, ThemeCategory::Focused,
                                         ThemeCategory::Classic, ThemeCategory::Modern,
                                         ThemeCategory::Custom};

// Ties a JSON key to the field it fills through a pointer to member, so one loop can serve all the
// numbers.
struct NumberField
{
    const char *key;
    double EditorTheme::*member;
};

// A number added here is written, required on reading and compared without further code. Renaming
// a key makes objects stored under the old one fail to load.
constexpr NumberField kNumbers[] = {
    {"fontSize", &EditorTheme::fontSize},
    {"lineHeight", &EditorTheme::lineHeight},
    {"paragraphSpacingBefore", &EditorTheme::paragraphSpacingBefore},
    {"paragraphSpacingAfter", &EditorTheme::paragraphSpacingAfter},
    {"h1SpacingBefore", &EditorTheme::h1SpacingBefore},
    {"h1SpacingAfter", &EditorTheme::h1SpacingAfter},
    {"h2SpacingBefore", &EditorTheme::h2SpacingBefore},
    {"h2SpacingAfter", &EditorTheme::h2SpacingAfter},
    {"h3SpacingBefore", &EditorTheme::h3SpacingBefore},
    {"h3SpacingAfter", &EditorTheme::h3SpacingAfter},
    {"contentWidth", &EditorTheme::contentWidth},
    {"padding", &EditorTheme::padding},
};

// Converts to UTC first, so the text does not depend on the zone of the value: 12:30 at +02:00 is
// written as 10:30:00.000Z.
QString dateText(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

QString rawValue(ThemeCategory category)
{
    // There is no default case, which lets compilers warn when an enumerator is left out. The
    // empty return is reached only by a value outside the enum.
    switch (category) {
    case ThemeCategory::Minimal:
        return u"Minimal"_s;
    case ThemeCategory::Focused:
        return u"Focused"_s;
    case ThemeCategory::Classic:
        return u"Classic"_s;
    case ThemeCategory::Modern:
        return u"Modern"_s;
    case ThemeCategory::Custom:
        return u"Custom"_s;
    }
    return {};
}

// Compares exactly, including letter case: "Modern" is found, "modern" is not.
std::optional<ThemeCategory> themeCategoryFromRaw(const QString &text)
{
    for (ThemeCategory c : kCategories) {
        if (rawValue(c) == text)
            return c;
    }
    return std::nullopt;
}

QList<ThemeCategory> allThemeCategories()
{
    return {std::begin(kCategories), std::end(kCategories)};
}

QJsonObject EditorTheme::toJson() const
{
    QJsonObject o;
    o.insert(u"id"_s, id);
    o.insert(u"name"_s, name);
    o.insert(u"description"_s, description);
    o.insert(u"category"_s, rawValue(category));
    o.insert(u"isBuiltIn"_s, isBuiltIn);
    o.insert(u"fontFamily"_s, fontFamily);
    for (const NumberField &f : kNumbers)
        o.insert(QLatin1StringView(f.key), this->*f.member);
    // An absent optional leaves its key out rather than writing null; fromJson accepts both forms
    // as absent.
    if (accentColorHex)
        o.insert(u"accentColorHex"_s, *accentColorHex);
    if (author)
        o.insert(u"author"_s, *author);
    o.insert(u"version"_s, version);
    o.insert(u"createdAt"_s, dateText(createdAt));
    o.insert(u"updatedAt"_s, dateText(updatedAt));
    return o;
}

std::optional<EditorTheme> EditorTheme::fromJson(const QJsonObject &o, QString *error)
{
    // Composes messages such as "missing key: name" and returns the empty result, so that each
    // check can fail in one statement. The error text is written only on failure and only when the
    // caller passed a pointer.
    auto fail = [error](const QString &key, const QString &why) -> std::optional<EditorTheme> {
        if (error)
            *error = why + u": "_s + key;
        return std::nullopt;
    };
    EditorTheme t;
    const std::pair<const char *, QString EditorTheme::*> texts[] = {
        {"id", &EditorTheme::id},
        {"name", &EditorTheme::name},
        {"description", &EditorTheme::description},
        {"fontFamily", &EditorTheme::fontFamily},
    };
    // The missing-key test comes first to tell the two errors apart. An explicit null counts as
    // present and is reported as not a text.
    for (const auto &[key, member] : texts) {
        const QJsonValue v = o.value(QLatin1StringView(key));
        if (v.isUndefined())
            return fail(QLatin1StringView(key), u"missing key"_s);
        if (!v.isString())
            return fail(QLatin1StringView(key), u"not a text"_s);
        t.*member = v.toString();
    }
    const QJsonValue category = o.value(u"category"_s);
    if (category.isUndefined())
        return fail(u"category"_s, u"missing key"_s);
    // A value that is not a text takes the same path as an unknown name, so both report "not a
    // category".
    const std::optional<ThemeCategory> c =
        category.isString() ? themeCategoryFromRaw(category.toString()) : std::nullopt;
    if (!c)
        return fail(u"category"_s, u"not a category"_s);
    t.category = *c;
    const QJsonValue builtIn = o.value(u"isBuiltIn"_s);
    if (builtIn.isUndefined())
        return fail(u"isBuiltIn"_s, u"missing key"_s);
    if (!builtIn.isBool())
        return fail(u"isBuiltIn"_s, u"not a Boolean"_s);
    t.isBuiltIn = builtIn.toBool();
    for (const NumberField &f : kNumbers) {
        const QJsonValue v = o.value(QLatin1StringView(f.key));
        if (v.isUndefined())
            return fail(QLatin1StringView(f.key), u"missing key"_s);
        // JSON has a single number type, so 16 and 16.5 both pass, while the text "16" is refused.
        // No range is checked here.
        if (!v.isDouble())
            return fail(QLatin1StringView(f.key), u"not a number"_s);
        t.*f.member = v.toDouble();
    }
    const std::pair<const char *, std::optional<QString> EditorTheme::*> optionals[] = {
        {"accentColorHex", &EditorTheme::accentColorHex},
        {"author", &EditorTheme::author},
    };
    for (const auto &[key, member] : optionals) {
        const QJsonValue v = o.value(QLatin1StringView(key));
        if (v.isUndefined() || v.isNull())
            continue;
        if (!v.isString())
            return fail(QLatin1StringView(key), u"not a text"_s);
        t.*member = v.toString();
    }
    const QJsonValue version = o.value(u"version"_s);
    if (version.isUndefined())
        return fail(u"version"_s, u"missing key"_s);
    // Gives 0 for anything that is not a number, which would pass as a whole number; the isDouble
    // test below is therefore still needed.
    const double versionNumber = version.toDouble();
    // Whole numbers only, within 64 bits (JSON carries them as doubles).
    if (!version.isDouble() || versionNumber != std::trunc(versionNumber) ||
        std::abs(versionNumber) >= 9.2e18)
        return fail(u"version"_s, u"not an integer"_s);
    // The limit of 9.2e18 lies just under 2^63, so this cast cannot overflow. A version of 3.0
    // arrives here as 3, whereas 2.5 has already been refused.
    t.version = qint64(versionNumber);
    const std::pair<const char *, QDateTime EditorTheme::*> dates[] = {
        {"createdAt", &EditorTheme::createdAt},
        {"updatedAt", &EditorTheme::updatedAt},
    };
    for (const auto &[key, member] : dates) {
        const QJsonValue v = o.value(QLatin1StringView(key));
        if (v.isUndefined())
            return fail(QLatin1StringView(key), u"missing key"_s);
        // A value that is not a text becomes an invalid date, so the single validity test covers
        // both a wrong kind and an unreadable text.
        const QDateTime date =
            v.isString() ? QDateTime::fromString(v.toString(), Qt::ISODateWithMs) : QDateTime();
        if (!date.isValid())
            return fail(QLatin1StringView(key), u"not a date"_s);
        // Stored in UTC whatever offset the text carried, matching the form toJson writes.
        t.*member = date.toUTC();
    }
    return t;
}

// Fields outside the number table are listed by hand, so a new one has to be added here too or
// differences in it go unnoticed.
bool operator==(const EditorTheme &a, const EditorTheme &b)
{
    if (a.id != b.id || a.name != b.name || a.description != b.description || a.category != b.category ||
        a.isBuiltIn != b.isBuiltIn || a.fontFamily != b.fontFamily)
        return false;
    for (const NumberField &f : kNumbers) {
        if (!(a.*f.member == b.*f.member))
            return false;
    }
    // Dates compare as moments, so the same instant in two zones is equal. An absent optional
    // differs from one holding an empty text.
    return a.accentColorHex == b.accentColorHex && a.author == b.author && a.version == b.version &&
           a.createdAt == b.createdAt && a.updatedAt == b.updatedAt;
}

} // namespace tolvu::theme

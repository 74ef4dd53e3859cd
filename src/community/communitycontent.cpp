/*
 * Gives each category its text, symbol and colour, and builds, formats, compares, hashes and
 * filters content entries. The raw text ties the category functions together: fromRawValue looks
 * for it among allCases, and the category hash is taken from it. samples keeps one list for the
 * whole process, while the filter works on whatever list it is handed and returns a new one.
 */
#include "communitycontent.h"

#include <core/clock.h>

#include <QHashFunctions>
#include <QLocale>

namespace tolvu::community {

QList<CommunityCategory> CommunityCategory::allCases()
{
    // fromRawValue searches this list, so a case missing here could not be read back from its raw
    // value.
    return {All, Product, Design, Engineering, Strategy, Templates, Frameworks};
}

std::optional<CommunityCategory> CommunityCategory::fromRawValue(const QString &rawValue)
{
    // The texts must match exactly: "All Content" gives All, while "product" gives none.
    for (const CommunityCategory category : allCases()) {
        if (category.rawValue() == rawValue)
            return category;
    }
    return std::nullopt;
}

QString CommunityCategory::rawValue() const
{
    // These texts serve as title, identity and hash input at once, so rewording one also changes
    // what fromRawValue accepts.
    switch (m_case) {
    case All: return QStringLiteral("All Content");
    case Product: return QStringLiteral("Product");
    case Design: return QStringLiteral("Design");
    case Engineering: return QStringLiteral("Engineering");
    case Strategy: return QStringLiteral("Strategy");
    case Templates: return QStringLiteral("Templates");
    case Frameworks: return QStringLiteral("Frameworks");
    }
    // Reached only by a value outside the enum, since each case above returns.
    return {};
}

QString CommunityCategory::icon() const
{
    switch (m_case) {
    case All: return QStringLiteral("square.grid.2x2");
    case Product: return QStringLiteral("cube");
    case Design: return QStringLiteral("paintbrush");
    case Engineering: return QStringLiteral("gearshape.2");
    case Strategy: return QStringLiteral("chart.line.uptrend.xyaxis");
    case Templates: return QStringLiteral("doc.text");
    case Frameworks: return QStringLiteral("rectangle.3.group");
    }
    return {};
}

theme::DynamicColor CommunityCategory::color() const
{
    using theme::SystemColor;
    switch (m_case) {
    case All: return theme::DynamicColor::system(SystemColor::SecondaryLabel);
    case Product: return theme::DynamicColor::system(SystemColor::Blue);
    case Design: return theme::DynamicColor::system(SystemColor::Purple);
    case Engineering: return theme::DynamicColor::system(SystemColor::Orange);
    case Strategy: return theme::DynamicColor::system(SystemColor::Green);
    case Templates: return theme::DynamicColor::system(SystemColor::Teal);
    case Frameworks: return theme::DynamicColor::system(SystemColor::Indigo);
    }
    return {};
}

size_t qHash(CommunityCategory category, size_t seed) noexcept
{
    // Equal categories have equal raw values, so the hash agrees with operator==, which compares
    // the case.
    return qHash(category.rawValue(), seed);
}

const QList<CommunityContent> &CommunityContent::samples()
{
    // The list is built once, on the first call, so ids and dates stay the same for later calls;
    // another process gets new ids.
    static const QList<CommunityContent> built = [] {
        // Read once, so the three dates lie 30, 14 and 7 days before the same moment.
        const QDateTime now = core::Clock::currentTime();
        return QList<CommunityContent>{
            {QUuid::createUuid(), QStringLiteral("Career Ladder Framework"),
             QStringLiteral("A comprehensive career progression framework for engineering teams with clear "
                            "levels, expectations, and growth paths."),
             CommunityCategory::Engineering, QStringLiteral("Maren Holt"), QString(), 2340, 4.8,
             {QStringLiteral("career"), QStringLiteral("growth"), QStringLiteral("levels")}, now.addDays(-30)},
            {QUuid::createUuid(), QStringLiteral("Product Strategy Template"),
             QStringLiteral("Strategic planning template for product teams including vision, goals, and "
                            "quarterly objectives."),
             CommunityCategory::Product, QStringLiteral("Daniel Okafor"), QString(), 1856, 4.6,
             {QStringLiteral("strategy"), QStringLiteral("planning"), QStringLiteral("okr")}, now.addDays(-14)},
            {QUuid::createUuid(), QStringLiteral("Design System Documentation"),
             QStringLiteral("Complete design system documentation template with components, tokens, and usage "
                            "guidelines."),
             CommunityCategory::Design, QStringLiteral("Sofia Lindqvist"), QString(), 3210, 4.9,
             {QStringLiteral("design-system"), QStringLiteral("components"), QStringLiteral("tokens")},
             now.addDays(-7)},
        };
    }();
    return built;
}

QString CommunityContent::ratingText() const
{
    // The decimal sign is a point in every locale, and the value is rounded: 4.8 gives "4.8" and
    // 4.96 gives "5.0".
    return QString::asprintf("%.1f", rating);
}

QString CommunityContent::downloadCountText() const
{
    // The cast matches the argument to "%lld". No digit grouping is applied: 2340 gives "2340".
    return QString::asprintf("%lld", static_cast<long long>(downloadCount));
}

bool operator==(const CommunityContent &a, const CommunityContent &b)
{
    // The id counts too, so two entries with the same texts but different ids are unequal.
    return a.id == b.id && a.title == b.title && a.summary == b.summary && a.category == b.category
        && a.author == b.author && a.authorAvatar == b.authorAvatar && a.downloadCount == b.downloadCount
        && a.rating == b.rating && a.tags == b.tags && a.createdAt == b.createdAt;
}

size_t qHash(const CommunityContent &content, size_t seed)
{
    // Each step feeds the seed into the next, over the same fields operator== compares. A field
    // hashed here but not compared there could give equal entries different hashes and break
    // lookups.
    QtPrivate::QHashCombine combine;
    seed = combine(seed, content.id);
    seed = combine(seed, content.title);
    seed = combine(seed, content.summary);
    seed = combine(seed, content.category);
    seed = combine(seed, content.author);
    // An absent avatar hashes like an empty one although operator== tells them apart; unequal
    // entries may share a hash.
    seed = combine(seed, content.authorAvatar.value_or(QString()));
    seed = combine(seed, content.downloadCount);
    seed = combine(seed, content.rating);
    seed = combine(seed, content.tags);
    seed = combine(seed, content.createdAt);
    return seed;
}

QList<CommunityContent> filteredCommunityContent(const QList<CommunityContent> &content,
                                                 CommunityCategory category, const QString &searchText)
{
    const QLocale locale;
    // Lowered once here, with the same locale as the titles and summaries it is compared with.
    const QString needle = locale.toLower(searchText);
    QList<CommunityContent> result;
    for (const CommunityContent &entry : content) {
        // All lets entries of every category through to the text test.
        if (category != CommunityCategory::All && entry.category != category)
            continue;
        // With an empty search the category alone decides. Otherwise "TOKEN" becomes "token" and
        // finds the sample whose summary mentions tokens, while "okr" finds no sample, because it
        // stands only in a tag and tags are not searched. Spaces in the search text count as
        // typed.
        if (!searchText.isEmpty() && !locale.toLower(entry.title).contains(needle)
            && !locale.toLower(entry.summary).contains(needle))
            continue;
        result.append(entry);
    }
    return result;
}

} // namespace tolvu::community

// The community browser's content: its categories, the built-in sample entries and the list filter.
#pragma once

#include <theme/color.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace tolvu::community {

class CommunityCategory final
{
public:
    enum Case { All, Product, Design, Engineering, Strategy, Templates, Frameworks };

    constexpr CommunityCategory(Case value = All) : m_case(value) {}

    // Every category in browsing order.
    static QList<CommunityCategory> allCases();
    // Exactly the seven raw values, letter case included; anything else gives none.
    static std::optional<CommunityCategory> fromRawValue(const QString &rawValue);

    constexpr Case value() const { return m_case; }
    // The raw value is also the title and the identity.
    QString rawValue() const;
    QString title() const { return rawValue(); }
    QString id() const { return rawValue(); }
    // A platform symbol name.
    QString icon() const;
    theme::DynamicColor color() const;

    friend constexpr bool operator==(CommunityCategory a, CommunityCategory b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

size_t qHash(CommunityCategory category, size_t seed = 0) noexcept;

struct CommunityContent
{
    QUuid id;
    QString title;
    QString summary;
    CommunityCategory category;
    QString author;
    std::optional<QString> authorAvatar;
    qint64 downloadCount = 0;
    double rating = 0;
    QStringList tags;
    QDateTime createdAt;

    // The three built-in entries, built on first use and kept for the life of the process.
    static const QList<CommunityContent> &samples();

    // "%.1f" of the rating and "%lld" of the download count.
    QString ratingText() const;
    QString downloadCountText() const;

    friend bool operator==(const CommunityContent &a, const CommunityContent &b);
};

size_t qHash(const CommunityContent &content, size_t seed = 0);

// The entries of a category whose title or summary holds the search text (case-insensitive, in the
// user's locale, text used as typed), in the given order.
QList<CommunityContent> filteredCommunityContent(const QList<CommunityContent> &content,
                                                 CommunityCategory category, const QString &searchText);

} // namespace tolvu::community

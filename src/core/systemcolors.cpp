/*
 * Looks up a named colour in its light or dark variant through a fixed hash table. systemColor()
 * takes the name and appearance, table() supplies the pair, and an unknown name gives an invalid
 * QColor. The label and background keys lack the "Color" suffix used in platformcolors.cpp, so
 * "label" is found here and "labelColor" is not.
 */
#include "systemcolors.h"

#include <QHash>

namespace tolvu::core {

namespace {

struct Pair
{
    QColor light;
    QColor dark;
};

// Builds the hash on the first call and returns the same constant one afterwards; C++ makes that
// first initialisation thread-safe. The fourth QColor argument is alpha out of 255: 217 is about
// 85 percent and 153 is 60 percent.
const QHash<QString, Pair> &table()
{
    static const QHash<QString, Pair> colors{
        {QStringLiteral("systemRed"), {QColor(255, 59, 48), QColor(255, 69, 58)}},
        {QStringLiteral("systemOrange"), {QColor(255, 149, 0), QColor(255, 159, 10)}},
        {QStringLiteral("systemYellow"), {QColor(255, 204, 0), QColor(255, 214, 10)}},
        {QStringLiteral("systemGreen"), {QColor(52, 199, 89), QColor(48, 209, 88)}},
        {QStringLiteral("systemMint"), {QColor(0, 199, 190), QColor(99, 230, 226)}},
        {QStringLiteral("systemTeal"), {QColor(48, 176, 199), QColor(64, 200, 224)}},
        {QStringLiteral("systemCyan"), {QColor(50, 173, 230), QColor(100, 210, 255)}},
        {QStringLiteral("systemBlue"), {QColor(0, 122, 255), QColor(10, 132, 255)}},
        {QStringLiteral("systemIndigo"), {QColor(88, 86, 214), QColor(94, 92, 230)}},
        {QStringLiteral("systemPurple"), {QColor(175, 82, 222), QColor(191, 90, 242)}},
        {QStringLiteral("systemPink"), {QColor(255, 45, 85), QColor(255, 55, 95)}},
        {QStringLiteral("systemBrown"), {QColor(162, 132, 94), QColor(172, 142, 104)}},
        {QStringLiteral("systemGray"), {QColor(142, 142, 147), QColor(142, 142, 147)}},
        {QStringLiteral("label"), {QColor(0, 0, 0, 217), QColor(255, 255, 255, 217)}},
        {QStringLiteral("secondaryLabel"), {QColor(60, 60, 67, 153), QColor(235, 235, 245, 153)}},
        {QStringLiteral("tertiaryLabel"), {QColor(60, 60, 67, 76), QColor(235, 235, 245, 76)}},
        {QStringLiteral("separator"), {QColor(60, 60, 67, 74), QColor(84, 84, 88, 153)}},
        {QStringLiteral("windowBackground"), {QColor(236, 236, 236), QColor(30, 30, 30)}},
        {QStringLiteral("controlBackground"), {QColor(255, 255, 255), QColor(40, 40, 40)}},
        {QStringLiteral("textBackground"), {QColor(255, 255, 255), QColor(30, 30, 30)}},
        {QStringLiteral("accent"), {QColor(0, 122, 255), QColor(10, 132, 255)}},
    };
    return colors;
}

} // namespace

QColor systemColor(const QString &name, Appearance appearance)
{
    const auto it = table().constFind(name);
    // A miss must be caught before the iterator is read. The empty result is an invalid colour,
    // which callers can tell from black with isValid().
    if (it == table().cend())
        return {};
    return appearance == Appearance::Light ? it->light : it->dark;
}

} // namespace tolvu::core

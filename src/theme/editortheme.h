// A named editor theme as one self-contained record with a keyed coded form.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tolvu::theme {

enum class ThemeCategory { Minimal, Focused, Classic, Modern, Custom };

QString rawValue(ThemeCategory category);
std::optional<ThemeCategory> themeCategoryFromRaw(const QString &text);
QList<ThemeCategory> allThemeCategories();

struct EditorTheme
{
    QString id;
    QString name;
    QString description;
    ThemeCategory category = ThemeCategory::Custom;
    bool isBuiltIn = false;
    QString fontFamily;
    double fontSize = 0;
    double lineHeight = 0;
    double paragraphSpacingBefore = 0;
    double paragraphSpacingAfter = 0;
    double h1SpacingBefore = 0;
    double h1SpacingAfter = 0;
    double h2SpacingBefore = 0;
    double h2SpacingAfter = 0;
    double h3SpacingBefore = 0;
    double h3SpacingAfter = 0;
    double contentWidth = 0;
    double padding = 0;
    std::optional<QString> accentColorHex;
    std::optional<QString> author;
    qint64 version = 0;
    QDateTime createdAt;
    QDateTime updatedAt;

    // Keys are the field names; the optional texts are written only when present. Dates are
    // ISO 8601 texts in UTC with milliseconds.
    QJsonObject toJson() const;
    // Fails as a whole on a missing required key or a value of the wrong kind; unknown keys are ignored.
    static std::optional<EditorTheme> fromJson(const QJsonObject &object, QString *error = nullptr);

    // Field by field; numbers compare numerically (NaN equals nothing).
    friend bool operator==(const EditorTheme &a, const EditorTheme &b);
};

} // namespace tolvu::theme

// A coded record of the user's preferences in one value, with its defaults, JSON form and equality.
#pragma once

#include <core/result.h>
#include <theme/editortheme.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvu::settings {

struct UserSettings
{
    // Fields in coding order; a record made without arguments holds the defaults.
    qint64 version = 1;
    QDateTime updatedAt;
    std::optional<QString> deviceId;
    QString themeMode = QStringLiteral("system");
    QString selectedThemeId = QStringLiteral("default");
    std::optional<theme::EditorTheme> customTheme;
    QString accentColorOption = QStringLiteral("Orange");
    std::optional<QString> customAccentColorHex;
    QStringList editorToolbarItems;
    QList<qint64> editorToolbarSeparators;
    bool showWordCount = true;
    bool showCharacterCount = false;
    bool autosaveEnabled = true;
    bool spellCheckEnabled = true;
    QString spellCheckLanguage = QStringLiteral("auto");
    bool grammarCheckEnabled = false;
    bool sidebarCollapsed = false;
    QString defaultSidebarSection = QStringLiteral("allDocuments");
    bool showDocumentPreviews = true;
    QString sortOrder = QStringLiteral("dateModified");
    bool syncEnabled = true;
    bool syncOnCellular = false;
    bool offlineModeEnabled = true;
    bool notificationsEnabled = true;
    bool collaborationAlerts = true;
    bool reminderAlerts = true;
    bool analyticsEnabled = true;
    bool crashReportsEnabled = true;

    // updatedAt is the clock's current time.
    UserSettings();

    // The optional fields are left out without a value; updatedAt is ISO 8601 in UTC with milliseconds.
    QJsonObject toJson() const;
    // The JSON text with the keys in field order.
    QByteArray encode() const;
    // Fails as a whole on a missing or mistyped required key or a bad custom theme; null optionals
    // read as absent; unknown keys are ignored.
    static core::Result<UserSettings> fromJson(const QJsonObject &object);
    // As fromJson, after parsing the text; text that is not one JSON object fails.
    static core::Result<UserSettings> decode(const QByteArray &text);

    friend bool operator==(const UserSettings &a, const UserSettings &b);
};

} // namespace tolvu::settings

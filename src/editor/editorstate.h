// Records the page reports: formatting at the selection, document metadata, connection state.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvu::editor {

// Formatting at the page's selection; missing or mistyped keys take the defaults below.
struct EditorState
{
    bool isBold = false;
    bool isItalic = false;
    bool isUnderline = false;
    bool isStrikethrough = false;
    bool isStrike = false;
    bool isCode = false;
    bool isLink = false;
    bool isBulletList = false;
    bool isOrderedList = false;
    bool isTaskList = false;
    bool isTaskCard = false;
    bool isBlockquote = false;
    bool isCodeBlock = false;
    bool isHighlight = false;
    bool isSubscript = false;
    bool isSuperscript = false;
    int headingLevel = 0;
    std::optional<QString> textColor;
    std::optional<QString> highlightColor;
    QString textAlign = QStringLiteral("left");
    std::optional<QString> fontSize;
    std::optional<QString> fontFamily;

    static EditorState fromJson(const QJsonObject &state);
};

// The document's metadata as the page's collaborative session holds it.
struct DocumentMeta
{
    QString title;
    bool isDeleted = false;
    std::optional<QDateTime> deletedAt;
    std::optional<QString> workspaceId;
    QStringList tags;
    bool isFavorite = false;
    bool isPinned = false;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    static DocumentMeta fromJson(const QJsonObject &meta);
};

enum class ConnectionStatus { Connected, Disconnected, Syncing };

std::optional<ConnectionStatus> connectionStatusFromRaw(const QString &raw);
QString rawValue(ConnectionStatus status);

} // namespace tolvu::editor

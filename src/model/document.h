// A stored document: text, content JSON, place in the workspace tree, flags, trash and owner.
#pragma once

#include <model/modelobject.h>
#include <model/property.h>
#include <model/storedtext.h>

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <optional>

namespace tolvu::model {

class Workspace;
struct DocumentText;

class Document final : public ModelObject
{

public:
    enum Column {
        IdColumn, TitleColumn, SummaryColumn, ContentColumn, PlainTextColumn, WordCountColumn,
        WorkspaceColumn, TagsColumn, IsFavoriteColumn, IsPinnedColumn, CreatedAtColumn, UpdatedAtColumn,
        LastOpenedAtColumn, IsTrashedColumn, TrashedAtColumn, ServerVersionColumn, IsDirtyColumn,
        LastSyncedAtColumn, ServerIdColumn, YjsStateColumn, IsSharedColumn, OwnerIdColumn, OwnerTypeColumn,
    };

    Document(const QString &title, const QString &summary, const std::optional<QByteArray> &content,
             const QString &plainText, Workspace *workspace);
    ~Document() override;

    // The columns read from the store only when asked for.
    static constexpr quint32 kLazyColumns = (1u << ContentColumn) | (1u << PlainTextColumn) | (1u << YjsStateColumn);

    static const ModelSchema &staticSchema();
    const ModelSchema &schema() const override { return staticSchema(); }
    QVariantList storedValues() const override;
    QVariantList heldValues(quint32 columns) const override;
    quint32 notHeldColumns() const override;
    void loadValues(RowReader &reader) override;

    TOLVU_STORED_TEXT(title, setTitle, TitleColumn, utf8)
    // The title's UTF-8 bytes as held, read without making a QString; absent for a null title.
    std::optional<QByteArrayView> titleUtf8() const { return m_title.packed().utf8(); }
    TOLVU_STORED_TEXT(summary, setSummary, SummaryColumn, utf8)
    // Content, plain text and editor state of a stored document are read from the store when first
    // asked for; a value written and not yet saved is held in memory until a save has stored it.
    std::optional<QByteArray> content() const;
    void setContent(const std::optional<QByteArray> &v) { writeHeld(m_content, v, ContentColumn); }
    QString plainText() const;
    void setPlainText(const QString &v) { writeHeld(m_plainText, v, PlainTextColumn); }
    TOLVU_STORED(int, wordCount, setWordCount, WordCountColumn)
    Workspace *workspace() const { return m_workspace; }
    void setWorkspace(Workspace *workspace);
    TOLVU_STORED(QStringList, tags, setTags, TagsColumn)
    TOLVU_STORED(bool, isFavorite, setIsFavorite, IsFavoriteColumn)
    TOLVU_STORED(bool, isPinned, setIsPinned, IsPinnedColumn)
    TOLVU_STORED(QDateTime, createdAt, setCreatedAt, CreatedAtColumn)
    TOLVU_STORED(QDateTime, updatedAt, setUpdatedAt, UpdatedAtColumn)
    TOLVU_STORED(std::optional<QDateTime>, lastOpenedAt, setLastOpenedAt, LastOpenedAtColumn)
    TOLVU_STORED(bool, isTrashed, setIsTrashed, IsTrashedColumn)
    TOLVU_STORED(std::optional<QDateTime>, trashedAt, setTrashedAt, TrashedAtColumn)
    TOLVU_STORED(int, serverVersion, setServerVersion, ServerVersionColumn)
    TOLVU_STORED(bool, isDirty, setIsDirty, IsDirtyColumn)
    TOLVU_STORED(std::optional<QDateTime>, lastSyncedAt, setLastSyncedAt, LastSyncedAtColumn)
    TOLVU_STORED_OPTIONAL_TEXT(serverId, setServerId, ServerIdColumn, utf8)
    // The editor page's Yjs history of the stored content, written with it by autosave (pages with
    // a collaboration host); the page starts from it while it still shows the stored content.
    std::optional<QByteArray> yjsState() const;
    void setYjsState(const std::optional<QByteArray> &v) { writeHeld(m_yjsState, v, YjsStateColumn); }
    TOLVU_STORED(bool, isShared, setIsShared, IsSharedColumn)
    TOLVU_STORED_OPTIONAL_TEXT(ownerId, setOwnerId, OwnerIdColumn, shared)
    TOLVU_STORED_TEXT(ownerType, setOwnerType, OwnerTypeColumn, shared)

    // Whether a lazy column's value is in memory: written and not yet saved, or never stored. Other
    // columns always are.
    bool holdsValue(int column) const { return !(kLazyColumns & (1u << column)) || (m_held & (1u << column)); }

    // Computed afresh on every read.
    QString displayTitle() const;                        // follows title, plainText
    QString previewText() const;                         // follows summary, plainText
    QString relativeDateText() const;                    // follows updatedAt
    std::optional<int> daysUntilPermanentDeletion() const; // follows isTrashed, trashedAt
    std::optional<QString> trashedRelativeText() const;  // follows trashedAt

    template <typename Self, typename V>
    static void fields(Self &s, V &&v)
    {
        v("id", s.m_id); v("title", s.m_title); v("summary", s.m_summary); v("content", s.m_content);
        v("plainText", s.m_plainText); v("wordCount", s.m_wordCount); v("workspace", s.m_workspace);
        v("tags", s.m_tags); v("isFavorite", s.m_isFavorite); v("isPinned", s.m_isPinned);
        v("createdAt", s.m_createdAt); v("updatedAt", s.m_updatedAt); v("lastOpenedAt", s.m_lastOpenedAt);
        v("isTrashed", s.m_isTrashed); v("trashedAt", s.m_trashedAt); v("serverVersion", s.m_serverVersion);
        v("isDirty", s.m_isDirty); v("lastSyncedAt", s.m_lastSyncedAt); v("serverId", s.m_serverId);
        v("yjsState", s.m_yjsState); v("isShared", s.m_isShared); v("ownerId", s.m_ownerId);
        v("ownerType", s.m_ownerType);
    }

private:
    friend class Workspace;
    friend struct ModelAccess;
    Document() = default;
    void linkInverse() override;
    void unlinkForRemoval() override;
    void holdAll() override;
    void didSave() override;

    template <typename T>
    void writeHeld(T &member, const T &value, int column)
    {
        m_held |= 1u << column;
        write(member, value, column);
    }
    DocumentText storedText() const;

    StoredText m_title;
    StoredText m_summary;
    std::optional<QByteArray> m_content;
    QString m_plainText;
    int m_wordCount = 0;
    Workspace *m_workspace = nullptr;
    QStringList m_tags;
    bool m_isFavorite = false;
    bool m_isPinned = false;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    std::optional<QDateTime> m_lastOpenedAt;
    bool m_isTrashed = false;
    std::optional<QDateTime> m_trashedAt;
    int m_serverVersion = 0;
    bool m_isDirty = false;
    std::optional<QDateTime> m_lastSyncedAt;
    OptionalStoredText m_serverId;
    std::optional<QByteArray> m_yjsState;
    bool m_isShared = false;
    OptionalStoredText m_ownerId;
    StoredText m_ownerType{QStringLiteral("user"), TextForm::shared};
    quint32 m_held = kLazyColumns; // lazy columns whose member holds the value
};

// Whole days between two times in the local calendar, counting complete days only (sign of to - from).
int wholeCalendarDays(const QDateTime &from, const QDateTime &to);

} // namespace tolvu::model

/*
 * Implements a stored document whose three large values, content, plain text and editor state,
 * stay in memory only while they are unsaved or held on request. The bit mask m_held says which of
 * them a member holds: setters add bits, didSave passes the values to the context and clears the
 * mask, and reads of a cleared bit go back to the context. Title, preview and trash countdown are
 * worked out from the fields at each call.
 */
#include "document.h"

#include "documenttextcache.h"
#include "modelaccess.h"
#include "modelcontext.h"
#include "workspace.h"

#include <core/clock.h>
#include <core/relativedate.h>
#include <core/text.h>
#include <core/uuid.h>

#include <utility>

namespace tolvu::model {

namespace {
constexpr int kTrashRetentionDays = 30;
}

Document::Document(const QString &title, const QString &summary, const std::optional<QByteArray> &content,
                   const QString &plainText, Workspace *workspace)
{
    m_id = core::newUuid();
    m_title = StoredText(title, TextForm::utf8);
    m_summary = StoredText(summary, TextForm::utf8);
    m_content = content;
    m_plainText = plainText;
    m_wordCount = 0;
    // Through the setter, so that the workspace's list gains the document as well.
    setWorkspace(workspace);
    m_createdAt = core::Clock::currentTime();
    m_updatedAt = core::Clock::currentTime();
}

Document::~Document() = default;

const ModelSchema &Document::staticSchema()
{
    static const ModelSchema schema = [] {
        ModelSchema s = ModelAccess::makeSchema<Document>("Document", 0);
        s.columns[IsTrashedColumn].defaultValue = false;
        s.columns[ServerVersionColumn].defaultValue = 0;
        s.columns[IsDirtyColumn].defaultValue = false;
        s.columns[IsSharedColumn].defaultValue = false;
        s.columns[OwnerTypeColumn].defaultValue = QStringLiteral("user");
        s.columns[WorkspaceColumn].relationship = QStringLiteral("to-one Workspace, inverse Workspace.documents");
        // The same columns as kLazyColumns, and both lists must change together: holdsValue goes
        // by the mask, the schema by this flag.
        for (int column : {ContentColumn, PlainTextColumn, YjsStateColumn})
            s.columns[column].lazy = true;
        return s;
    }();
    return schema;
}

QVariantList Document::heldValues(quint32 columns) const
{
    RowWriter writer;
    writer.selected = columns;
    fields(*this, writer);
    return writer.values;
}

// Lazy columns that are not held have empty members after a save, so their values are fetched from
// the context instead; writing the members as they are would lose the text.
QVariantList Document::storedValues() const
{
    QVariantList values = heldValues(~0u);
    if (m_held != kLazyColumns) {
        const DocumentText text = storedText();
        if (!holdsValue(ContentColumn))
            values[ContentColumn] = storage::encode(text.content);
        if (!holdsValue(PlainTextColumn))
            values[PlainTextColumn] = storage::encode(text.plainText);
        if (!holdsValue(YjsStateColumn))
            values[YjsStateColumn] = storage::encode(text.yjsState);
    }
    return values;
}

quint32 Document::notHeldColumns() const { return kLazyColumns & ~m_held; }

void Document::loadValues(RowReader &reader)
{
    fields(*this, reader);
    m_held = 0;
}

DocumentText Document::storedText() const
{
    ModelContext *owner = context();
    return owner ? owner->storedText(this) : DocumentText{};
}

std::optional<QByteArray> Document::content() const
{
    if (holdsValue(ContentColumn))
        return m_content;
    ModelContext *owner = context();
    return owner ? owner->storedContent(this) : std::nullopt;
}

QString Document::plainText() const { return holdsValue(PlainTextColumn) ? m_plainText : storedText().plainText; }

std::optional<QByteArray> Document::yjsState() const
{
    return holdsValue(YjsStateColumn) ? m_yjsState : storedText().yjsState;
}

// Fetches only what is missing, so unsaved values win over stored ones. It must run while the
// context is still set: without one, storedText gives defaults, which would then count as held.
void Document::holdAll()
{
    if (m_held == kLazyColumns)
        return;
    const DocumentText text = storedText();
    if (!holdsValue(ContentColumn))
        m_content = text.content;
    if (!holdsValue(PlainTextColumn))
        m_plainText = text.plainText;
    if (!holdsValue(YjsStateColumn))
        m_yjsState = text.yjsState;
    m_held = kLazyColumns;
}

void Document::didSave()
{
    ModelContext *owner = context();
    // Without a context the members are the only copy, so they stay held.
    if (!owner || m_held == 0)
        return;
    // The context takes the values before the members are cleared; the mask tells it which of the
    // three are real.
    owner->keepText(this, {m_content, m_plainText, m_yjsState}, m_held);
    m_content.reset();
    m_plainText.clear();
    m_yjsState.reset();
    m_held = 0;
}

void Document::setWorkspace(Workspace *workspace)
{
    Workspace *old = m_workspace;
    m_workspace = workspace;
    // Setting the same workspace again leaves its list alone, so the document is not listed twice.
    if (old && old != workspace) {
        old->m_documents.removeOne(this);
        old->didWrite(Workspace::DocumentsColumn);
    }
    if (workspace && workspace != old) {
        workspace->m_documents.append(this);
        workspace->didWrite(Workspace::DocumentsColumn);
    }
    didWrite(WorkspaceColumn);
}

void Document::linkInverse()
{
    // Appends without looking for an existing entry, so a link already made by setWorkspace must
    // not pass here again.
    if (m_workspace)
        m_workspace->m_documents.append(this);
}

void Document::unlinkForRemoval()
{
    // Both sides let go, so a removed document inserted again starts without a workspace.
    if (Workspace *workspace = std::exchange(m_workspace, nullptr)) {
        workspace->m_documents.removeOne(this);
        workspace->didWrite(Workspace::DocumentsColumn);
    }
}

QString Document::displayTitle() const
{
    if (QString title = m_title.toString(); !title.isEmpty() && title != u"Untitled")
        return title;
    for (const QString &line : core::splitLines(plainText())) {
        const QString trimmed = core::trimSpaces(line);
        if (!trimmed.isEmpty())
            return core::prefixCharacters(trimmed, 100);
    }
    return QStringLiteral("Untitled");
}

// With no summary, the first non-blank line is skipped, as displayTitle can show it, and the next
// three are joined: "Plan", "Buy milk", "Call", "Pack", "Go" gives "Buy milk Call Pack", cut at
// 200 characters.
QString Document::previewText() const
{
    if (QString summary = m_summary.toString(); !summary.isEmpty())
        return summary;
    QStringList kept;
    bool skippedFirst = false;
    for (const QString &line : core::splitLines(plainText())) {
        const QString trimmed = core::trimSpaces(line);
        if (trimmed.isEmpty())
            continue;
        if (!skippedFirst) {
            skippedFirst = true;
            continue;
        }
        kept.append(trimmed);
        if (kept.size() == 3)
            break;
    }
    const QString joined = kept.join(u' ');
    return joined.isEmpty() ? QString() : core::prefixCharacters(joined, 200);
}

QString Document::relativeDateText() const
{
    return core::relativeDateText(m_updatedAt, core::Clock::currentTime(), core::RelativeStyle::Abbreviated);
}

std::optional<int> Document::daysUntilPermanentDeletion() const
{
    if (!m_isTrashed || !m_trashedAt)
        return std::nullopt;
    // Trashed on 1 June at 10:00, a document is due on 1 July at 10:00; on 11 June at 11:00 only
    // 19 complete days remain, and once the time has passed the answer stays 0.
    const QDateTime now = core::Clock::currentTime().toLocalTime();
    QDateTime deletion = m_trashedAt->toLocalTime().addDays(kTrashRetentionDays);
    if (!deletion.isValid())
        deletion = now;
    return std::max(0, wholeCalendarDays(now, deletion));
}

std::optional<QString> Document::trashedRelativeText() const
{
    if (!m_trashedAt)
        return std::nullopt;
    return core::relativeDateText(*m_trashedAt, core::Clock::currentTime(), core::RelativeStyle::Full);
}

int wholeCalendarDays(const QDateTime &from, const QDateTime &to)
{
    const QDateTime a = from.toLocalTime();
    const QDateTime b = to.toLocalTime();
    // Monday 10:00 to Wednesday 09:00 is 2 by date, but Monday plus 2 days is Wednesday 10:00,
    // past the end, so the result is 1.
    qint64 days = a.date().daysTo(b.date());
    // Complete days only: step back while the wall-clock day count overshoots.
    if (days > 0 && a.addDays(days) > b)
        --days;
    else if (days < 0 && a.addDays(days) < b)
        ++days;
    return int(std::clamp<qint64>(days, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace tolvu::model

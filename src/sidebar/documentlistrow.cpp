/*
 * Paints one document as a list row and turns mouse input on that row into callbacks. The display
 * reads the document on each paint and caches only its date text and its count of preview lines,
 * while the row around it lays out the content, draws the selection behind it and lets mouse
 * events fall through to itself. Press, move, release and double click share m_pressed and
 * m_dragged, so that one gesture ends as either a click or a drag. Handlers that call the owner or
 * open a nested event loop are bracketed by setBusy(true) and setBusy(false), and the two calls
 * must stay paired.
 */
#include "documentlistrow.h"

#include <core/platformcolors.h>
#include <model/document.h>
#include <model/services.h>
#include <sidebar/sidebardragpayload.h>
#include <sidebar/sidebaritem.h>
#include <theme/thememanager.h>
#include <theme/ui/symbolicon.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tolvu::sidebar {

using model::Document;

namespace {

const QString kOrganization = QStringLiteral("organization");

// The display of one document: marks, title, preview, relative date and up to two tags.
class DocumentRowDisplay final : public RelativeDateDisplay
{
public:
    DocumentRowDisplay(Document *document, model::AuthManagerInterface *authManager)
        : m_document(document), m_authManager(authManager)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // With this as context, the connection ends when either the document or the display is
        // destroyed.
        if (document)
            connect(document, &model::ModelObject::propertyChanged, this, [this](int) {
                // The result is ignored on purpose: a changed title, tag or mark needs a repaint
                // even when the date text is the same, and a changed preview may alter the height.
                readDate();
                updateGeometry();
                update();
            });
        readDate();
    }

    void refreshDates() override
    {
        // The date line takes the caption height whatever its text, so a new date needs a repaint
        // but no new layout.
        if (readDate())
            update();
    }

    QSize sizeHint() const override
    {
        // An empty preview adds neither lines nor the gap below them, just as paintEvent() skips
        // both.
        const int preview = m_document && !m_document->previewText().isEmpty()
                                ? QFontMetrics(previewFont()).lineSpacing() * previewLines() + kSpacing
                                : 0;
        // With a title height of 16, a preview line of 15, a caption of 13 and two preview lines
        // this gives 12 + 16 + 4 + 34 + 13 = 79, and 45 without a preview.
        return {240, kPadding * 2 + QFontMetrics(titleFont()).height() + kSpacing + preview
                         + QFontMetrics(captionFont()).height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The preview may wrap differently at the new width.
        const int lines = m_document ? previewLines() : 0;
        // The layout is told only when the line count changes, so a resize that wraps the same way
        // does not set off another layout pass.
        if (lines != m_lines) {
            m_lines = lines;
            updateGeometry();
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        // The pointer is null once the document is destroyed; isRemoved() covers a document object
        // that still exists but has been removed.
        if (!m_document || m_document->isRemoved())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = palette().color(QPalette::WindowText);
        QColor secondary = primary;
        secondary.setAlphaF(0.6);
        QColor tertiary = primary;
        tertiary.setAlphaF(0.4);
        QColor quaternary = primary;
        quaternary.setAlphaF(0.25);
        const core::ColorScheme scheme = colorSchemeOf(palette());

        // Line 1: pin, title, shared mark, star at the trailing end.
        const QFontMetrics titleMetrics(titleFont());
        int y = kPadding;
        int x = 0;
        // The right edge moves inwards as trailing marks are placed. At width 240 with marks of
        // 11, the star is drawn at 229 and the title must end by 223.
        int right = width();
        const int mark = QFontMetrics(captionFont()).height() - 2;
        const int lineCenter = y + titleMetrics.height() / 2;
        if (m_document->isFavorite()) {
            right -= mark;
            painter.drawPixmap(right, lineCenter - mark / 2,
                               theme::ui::SymbolIcon::pixmap(QStringLiteral("star.fill"), QSize(mark, mark),
                                                             core::PlatformColors::color(core::SystemColor::Yellow, scheme),
                                                             devicePixelRatioF()));
            right -= 6;
        }
        if (m_document->isPinned()) {
            painter.drawPixmap(x, lineCenter - mark / 2,
                               theme::ui::SymbolIcon::pixmap(QStringLiteral("pin.fill"), QSize(mark, mark),
                                                             core::PlatformColors::color(core::SystemColor::Orange, scheme),
                                                             devicePixelRatioF()));
            x += mark + 6;
        }
        const bool shared = isSharedWithCurrentUser();
        // Room for the shared mark is set aside before the title is shortened, or a long title
        // would push the mark into the star. With right at 223, x at 17 after a pin and a mark of
        // 11, the title gets 223 - 17 - 17 = 189.
        const int titleRoom = right - x - (shared ? mark + 6 : 0);
        const QString title = titleMetrics.elidedText(m_document->displayTitle(), Qt::ElideRight, qMax(0, titleRoom));
        painter.setFont(titleFont());
        painter.setPen(primary);
        painter.drawText(QRect(x, y, qMax(0, titleRoom), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (shared) {
            // Measured from the shortened title, so the mark follows the visible text and not the
            // right edge.
            const int sharedX = x + titleMetrics.horizontalAdvance(title) + 6;
            painter.drawPixmap(sharedX, lineCenter - mark / 2,
                               theme::ui::SymbolIcon::pixmap(QStringLiteral("person.2.fill"), QSize(mark, mark),
                                                             secondary, devicePixelRatioF()));
        }
        y += titleMetrics.height() + kSpacing;

        // Line 2: the preview on at most two lines.
        const QString preview = m_document->previewText();
        if (!preview.isEmpty()) {
            const QFontMetrics metrics(previewFont());
            painter.setFont(previewFont());
            painter.setPen(secondary);
            const QStringList lines = wrappedPreview(preview, metrics, width());
            for (const QString &line : lines) {
                painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
                y += metrics.lineSpacing();
            }
            y += kSpacing;
        }

        // Line 3: relative date, then the tag strip at the trailing end.
        const QFontMetrics captionMetrics(captionFont());
        painter.setFont(captionFont());
        painter.setPen(tertiary);
        // Draws the cached text, so the date on screen changes only after readDate() has run.
        painter.drawText(QRect(0, y, width(), captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, m_dateText);
        const QStringList tags = m_document->tags();
        if (!tags.isEmpty()) {
            QStringList shown;
            for (qsizetype i = 0; i < std::min<qsizetype>(2, tags.size()); ++i)
                shown.append(QStringLiteral("#") + tags.at(i));
            // Two tags are spelled out and the rest are counted: five tags give two names and
            // "+3", while exactly two give no counter.
            const QString more = tags.size() >= 3 ? QStringLiteral("+") + QString::number(tags.size() - 2) : QString();
            // The strip is built from right to left. At width 240 a counter 14 wide starts at 226,
            // and the tag names then end at 222.
            int tagX = width();
            if (!more.isEmpty()) {
                tagX -= captionMetrics.horizontalAdvance(more);
                painter.setPen(quaternary);
                painter.drawText(QRect(tagX, y, captionMetrics.horizontalAdvance(more), captionMetrics.height()),
                                 Qt::AlignLeft | Qt::AlignVCenter, more);
                tagX -= 4;
            }
            painter.setPen(tertiary);
            const QString text = shown.join(u' ');
            const int w = captionMetrics.horizontalAdvance(text);
            painter.drawText(QRect(tagX - w, y, w, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }

private:
    static constexpr int kPadding = 6;
    static constexpr int kSpacing = 4;

    // Whether the text changed.
    bool readDate()
    {
        // A destroyed or removed document yields an empty text, so no stale date is kept.
        const QString text = m_document && !m_document->isRemoved() ? m_document->relativeDateText() : QString();
        if (text == m_dateText)
            return false;
        m_dateText = text;
        setProperty("dateText", text);
        return true;
    }

    QFont titleFont() const
    {
        // Each font starts from the widget's current font, so a later font change carries through
        // to measuring and painting alike.
        QFont f = font();
        f.setWeight(QFont::DemiBold);
        return f;
    }
    QFont previewFont() const
    {
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 0.92);
        return f;
    }
    QFont captionFont() const
    {
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 0.82);
        return f;
    }
    int previewLines() const
    {
        // Counts lines at 240 or more, the width that sizeHint() reports, so a display that has
        // not been laid out yet is not measured at a tiny width.
        return int(wrappedPreview(m_document->previewText(), QFontMetrics(previewFont()), qMax(width(), 240)).size());
    }
    // Breaks the text into at most two lines. The first ends at a word boundary where it can, and
    // the second takes all that is left, shortened with an ellipsis.
    static QStringList wrappedPreview(const QString &text, const QFontMetrics &metrics, int width)
    {
        QStringList lines;
        // Line breaks and runs of spaces become single spaces, so the search for a break only has
        // to look for one character.
        QString rest = text.simplified();
        while (!rest.isEmpty() && lines.size() < 2) {
            if (lines.size() == 1 || metrics.horizontalAdvance(rest) <= width) {
                lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
                break;
            }
            qsizetype cut = rest.size();
            // Steps back one space at a time until the part before it fits. For "alpha beta gamma"
            // the cut goes from 16 to 10 and then to 5; if "alpha" is still too wide, no space is
            // found and the cut becomes -1.
            while (cut > 0 && metrics.horizontalAdvance(rest.left(cut)) > width)
                cut = rest.lastIndexOf(u' ', cut - 1);
            if (cut <= 0) {
                // One long word: as many characters as fit.
                cut = 1;
                while (cut < rest.size() && metrics.horizontalAdvance(rest.left(cut + 1)) <= width)
                    ++cut;
            }
            lines.append(rest.left(cut));
            // Trimming drops the space at the cut, which would otherwise indent the second line.
            rest = rest.mid(cut).trimmed();
        }
        return lines;
    }
    bool isSharedWithCurrentUser() const
    {
        // The mark needs a signed-in user and a known owner who is someone else. Documents owned
        // by an organization do not get it, even though their owner id differs from the user's.
        const std::optional<QString> user = m_authManager ? m_authManager->currentUserId() : std::nullopt;
        return user && m_document->ownerId() && *m_document->ownerId() != *user
               && m_document->ownerType() != kOrganization;
    }

    QPointer<Document> m_document;
    // A plain pointer that is not cleared by itself, so the manager must outlive the display.
    model::AuthManagerInterface *m_authManager = nullptr;
    QString m_dateText;
    // The count is 0 to 2, so -1 makes the first resize report a geometry change.
    int m_lines = -1;
};

} // namespace

// The widget is made without a parent; the DocumentListRow constructor takes it over, and until
// then the caller owns it.
QWidget *createDocumentRowContent(Document *document, model::AuthManagerInterface *authManager)
{
    return new DocumentRowDisplay(document, authManager);
}

// ---- Row --------------------------------------------------------------------------------------

DocumentListRow::DocumentListRow(Document *document, QWidget *content, Style style, Callbacks callbacks,
                                 QWidget *parent)
    : QWidget(parent), m_document(document), m_content(content), m_style(style), m_callbacks(std::move(callbacks))
{
    auto *layout = new QVBoxLayout(this);
    // AccentCard: 8 outside the card, then 12 × 4 inside it.
    // SurfaceBand: 12 × 4 around the content plus the list row's 2-point insets above and below.
    if (m_style == Style::AccentCard)
        layout->setContentsMargins(8 + 12, 4, 8 + 12, 4);
    else
        layout->setContentsMargins(12, 4 + 2, 12, 4 + 2);
    layout->setSpacing(0);
    if (content) {
        content->setParent(this);
        // Without this the content would receive the presses itself, and the row's click and drag
        // tracking would depend on them being passed up.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(content);
    }
}

void DocumentListRow::refreshDates()
{
    if (!m_content)
        return;
    // findChildren() does not include the widget it is called on, so the content is tested first
    // and its descendants after it.
    if (auto *display = qobject_cast<RelativeDateDisplay *>(m_content))
        display->refreshDates();
    for (RelativeDateDisplay *display : m_content->findChildren<RelativeDateDisplay *>())
        display->refreshDates();
}

void DocumentListRow::paintEvent(QPaintEvent *)
{
    // Selection is not stored in the row but asked for on each paint, so the owner must call
    // update() on its rows when the selection changes.
    if (!m_document || !m_callbacks.isSelected || !m_callbacks.isSelected(m_document->id()))
        return;
    const QColor color = m_callbacks.selectionColor ? m_callbacks.selectionColor() : palette().color(QPalette::Highlight);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_style == Style::AccentCard) {
        QPainterPath path;
        // The fill is inset by the outer margin of 8: a row 300 wide gets a card from 8 to 292.
        path.addRoundedRect(QRectF(rect()).adjusted(8, 0, -8, 0), 8, 8);
        painter.fillPath(path, color);
    } else {
        painter.fillRect(rect(), color);
    }
}

void DocumentListRow::setBusy(bool busy)
{
    if (m_callbacks.busy)
        m_callbacks.busy(busy);
}

void DocumentListRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Each left press starts a new gesture, so leftovers of an earlier drag cannot block it.
    m_pressed = true;
    m_dragged = false;
    m_pressPosition = event->position().toPoint();
    event->accept();
}

void DocumentListRow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !m_callbacks.draggable || !m_document || m_dragged)
        return;
    // Small movements below the platform's drag distance still count as a click. A move by 3 and 4
    // pixels has a length of 7 here.
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    // The flags are set before exec(), which runs its own event loop, so no further move starts a
    // second drag and no release counts as a click.
    m_dragged = true;
    m_pressed = false;
    // Only this document travels, whatever the selection.
    const SidebarDragItem item(SidebarDragItem::ItemType::Document, m_document->id());
    setBusy(true);
    auto *drag = new QDrag(this);
    drag->setMimeData(createDragMimeData(item));
    drag->setPixmap(grab());
    // The picture is the whole row, so the press position in row coordinates is also the right
    // spot within it.
    drag->setHotSpot(m_pressPosition);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    // exec() returns after the drag has ended, so the busy time spans all of it. The row is used
    // here once more and must still exist.
    setBusy(false);
}

void DocumentListRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A release without a tracked press, such as the one after a drag or double click, goes to the
    // base class and reports no click.
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    if (m_dragged || !m_document || !m_callbacks.clicked)
        return;
    setBusy(true);
    m_callbacks.clicked(m_document, event->modifiers());
    setBusy(false);
}

void DocumentListRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_document) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The release that follows must not count as another single click.
    m_pressed = false;
    if (!m_callbacks.doubleClicked)
        return;
    // Qt sends the first press and release before the double click, so the owner has normally had
    // one clicked call already.
    setBusy(true);
    m_callbacks.doubleClicked(m_document);
    setBusy(false);
}

void DocumentListRow::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_document || !m_callbacks.contextMenu)
        return;
    setBusy(true);
    QMenu *menu = m_callbacks.contextMenu(m_document, this);
    if (menu) {
        menu->exec(event->globalPos());
        // Deletion waits for the event loop, so an action that is still being handled keeps its
        // menu.
        menu->deleteLater();
    }
    setBusy(false);
}

} // namespace tolvu::sidebar

/*
 * Paints the sidebar's rows from the model's roles and supplies the line edit for renaming a
 * workspace. paint() works inwards from both ends: the icon takes the left, a badge, button or
 * count takes the right and adds its width to `used`, and the title is elided into what remains.
 * Text colours are chosen against `behind`, the opaque colour the row stands on, so they stay
 * readable on selection and drop fills. Return and Escape in the editor come back through
 * eventFilter(), which passes the outcome to the view.
 */
#include "sidebarrowdelegate.h"

#include <iconpicker/workspaceiconview.h>
#include <sidebar/sidebarview.h>
#include <sidebar/teamsidebarrow.h>
#include <theme/ui/textcontrast.h>
#include <theme/contrast.h>
#include <theme/symbols.h>
#include <theme/themepalette.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTreeView>

namespace tolvu::sidebar::detail {

using namespace Qt::StringLiterals;
using RowKind = SidebarModel::RowKind;
using theme::ui::scaledFont;
using theme::ui::secondaryText;

namespace {

// Count and role badges share one look: small text on a faint capsule of the row's ink, over `behind`
// (what the row is drawn on), readable on it.
void paintBadge(QPainter *painter, const QRect &row, const QString &text, const QColor &ink,
                const QColor &behind, int *usedWidth)
{
    const QFont font = scaledFont(painter->font(), 0.8);
    const QFontMetrics metrics(font);
    // The 12 extra pixels are the capsule's side padding, and usedWidth adds 6 to keep the title
    // clear: text 20 pixels wide gives a capsule of 32 and reserves 38.
    const int width = metrics.horizontalAdvance(text) + 12;
    const int height = metrics.height() + 4;
    const QRect capsule(row.right() - width, row.center().y() - height / 2 + 1, width, height);
    QColor fill = ink;
    fill.setAlphaF(0.1f);
    // A light ink's capsule lightens a mid-tone row (the selection) past where any ink reads on it: the
    // capsule then takes the nearest shade that the ink reads on.
    const QColor capsuleFill = theme::ui::readableFill(theme::ThemePalette::over(fill, behind), ink, font);
    painter->setPen(Qt::NoPen);
    painter->setBrush(capsuleFill);
    painter->drawRoundedRect(capsule, height / 2.0, height / 2.0);
    // Ink at 70 % has less contrast, so it is checked against the capsule's final fill, not the
    // row's colour.
    QColor quiet = ink;
    quiet.setAlphaF(0.7f);
    painter->setFont(font);
    painter->setPen(theme::ui::readableText(quiet, capsuleFill, font));
    painter->drawText(capsule, Qt::AlignCenter, text);
    *usedWidth = width + 6;
}

void paintSymbol(QPainter *painter, const QRect &box, const QString &symbol, const QColor &tint)
{
    // The symbol keeps a square shape, centred in the box: 20 by 16 gives a side of 16, moved 2
    // pixels right.
    const int side = qMin(box.width(), box.height());
    const QRect target(box.x() + (box.width() - side) / 2, box.y() + (box.height() - side) / 2, side, side);
    // Rendering at the device's pixel ratio keeps the symbol sharp on high-density screens.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(target, theme::ui::SymbolIcon::pixmap(symbol, target.size(), tint, ratio));
}

} // namespace

// Takes the text rectangle left after the icon, as paint() computes it, not the whole row. The
// square matches the one paint() uses for a workspace's menu button, so both buttons line up.
QRect teamCreateButtonRect(const QRect &textRect)
{
    return {textRect.right() - kMenuButtonWidth + 6, textRect.center().y() - 8, 16, 16};
}

// An index that gives no value for the role yields the first enumerator, Section.
RowKind kindOf(const QModelIndex &index)
{
    return index.data(SidebarModel::RowKindRole).value<RowKind>();
}

SidebarRowDelegate::SidebarRowDelegate(SidebarView *view) : QStyledItemDelegate(view), m_view(view) {}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // An invitation row is as tall as the widget set on it; until that widget exists it takes the
    // common row height.
    if (kindOf(index) == RowKind::Invitation) {
        if (QWidget *row = m_view->treeView()->indexWidget(index))
            return {option.rect.width(), row->sizeHint().height()};
    }
    if (kindOf(index) == RowKind::Section)
        return {option.rect.width(), kRowHeight};
    return {option.rect.width(), kRowHeight};
}

void SidebarRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const RowKind kind = kindOf(index);
    const QPalette &palette = option.palette;
    // Each early return below needs its own restore(), or the painter's state would leak into the
    // next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRect rect = option.rect.adjusted(2, 1, -6, -1);

    if (kind == RowKind::Section) {
        painter->setFont(scaledFont(option.font, 0.85, QFont::DemiBold));
        painter->setPen(secondaryText(palette));
        painter->drawText(rect.adjusted(4, 4, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        painter->restore();
        return;
    }
    // The row's widget shows the invitation, so nothing is painted beneath it.
    if (kind == RowKind::Invitation) {
        painter->restore();
        return;
    }

    const bool selected = m_view->treeView()->selectionModel()->isSelected(index);
    const bool isDropTarget = dropTarget.isValid() && dropTarget == index;
    // What the row's texts stand on: the sidebar, or the selection laid over it.
    QColor behind = palette.color(QPalette::Window);
    // A drop target is never strong, even when selected: its faint fill leaves the ordinary text
    // colour and icon tints readable.
    const bool strong = selected && !isDropTarget && (option.state & QStyle::State_Active);
    if (selected || isDropTarget) {
        QColor fill = palette.color(QPalette::Highlight);
        // Being a drop target outranks being selected: a selected row under a drag gets 0.2,
        // otherwise a selection gets 0.85 in an active window and 0.35 in an inactive one.
        fill.setAlphaF(isDropTarget ? 0.2 : (option.state & QStyle::State_Active ? 0.85 : 0.35));
        // Blending now gives an opaque colour, which the contrast checks below need; a translucent
        // fill would not tell them what is really behind the text.
        behind = theme::ThemePalette::over(fill, behind);
        // The strong fill takes the shade on which its black or white label reads as drawn.
        if (strong)
            behind = theme::ui::readableFill(behind, theme::inkOn(behind), option.font);
        painter->setPen(Qt::NoPen);
        painter->setBrush(behind);
        painter->drawRoundedRect(rect, 6, 6);
    }
    // On the strong selection fill everything is drawn in the ink that reads on it.
    const QColor textColor =
        strong ? theme::inkOn(behind) : theme::readableOn(palette.color(QPalette::Text), behind);
    rect.adjust(6, 0, -6, 0);
    const int iconSide = QFontMetrics(option.font).height();
    QRect iconBox(rect.x(), rect.center().y() - iconSide / 2, iconSide, iconSide);
    const QString icon = index.data(SidebarModel::IconRole).toString();

    if (kind == RowKind::Workspace || kind == RowKind::SharedWorkspace) {
        // An emoji is drawn as text and keeps its own font; any other icon value is taken as a
        // symbol name and tinted.
        if (theme::isEmojiIcon(icon)) {
            painter->setFont(iconpicker::WorkspaceIconView::emojiFont(option.font, icon));
            painter->setPen(textColor);
            painter->drawText(iconBox.adjusted(-2, -2, 2, 2), Qt::AlignCenter, icon);
        } else {
            paintSymbol(painter, iconBox, icon,
                        strong ? textColor
                               : resolvedColorForName(index.data(SidebarModel::IconColorNameRole).toString(),
                                                      palette));
        }
    } else if (kind == RowKind::NewWorkspaceButton) {
        QColor tertiary = secondaryText(palette);
        tertiary.setAlphaF(0.6);
        paintSymbol(painter, iconBox, icon, tertiary);
    } else {
        paintSymbol(painter, iconBox, icon,
                    strong ? textColor : index.data(SidebarModel::TintRole).value<QColor>());
    }

    QRect textRect = rect.adjusted(iconSide + 8, 0, 0, 0);
    int used = 0;
    // The right end holds one thing, and the order of these branches decides which: a badge comes
    // before the hover button, and the hover button replaces the document count.
    if (kind == RowKind::LibraryEntry && index.data(SidebarModel::BadgeRole).isValid()) {
        paintBadge(painter, textRect, QString::number(index.data(SidebarModel::BadgeRole).toInt()), textColor,
                   behind, &used);
    } else if (index.data(SidebarModel::RoleBadgeRole).isValid()) {
        paintBadge(painter, textRect, index.data(SidebarModel::RoleBadgeRole).toString(), textColor, behind,
                   &used);
    } else if (kind == RowKind::Workspace && hovered == index &&
               !m_view->isRenaming(index.data(SidebarModel::WorkspaceIdRole).toUuid()) &&
               m_view->offersMenu(m_view->model()->workspaceAt(index))) {
        // Hidden while the row is being renamed, when the editor covers this place, and where the
        // view offers no menu for the workspace.
        const QRect button(textRect.right() - kMenuButtonWidth + 6, textRect.center().y() - 8, 16, 16);
        paintSymbol(painter, button, u"ellipsis.circle.fill"_s, secondaryText(palette));
        used = kMenuButtonWidth;
    } else if (kind == RowKind::Workspace || kind == RowKind::Team) {
        // A team shows its "plus" whenever the role allows, at the end, with the count before it.
        if (kind == RowKind::Team && index.data(SidebarModel::CanCreateInTeamRole).toBool()) {
            paintSymbol(painter, teamCreateButtonRect(textRect),
                        QString::fromLatin1(TeamSidebarRow::createSymbol), secondaryText(palette));
            used = kMenuButtonWidth;
        }
        // A count of zero draws nothing and reserves no width, so the title may use the space.
        const int count = index.data(SidebarModel::DocumentCountRole).toInt();
        if (count >= 1) {
            const QFont font = scaledFont(option.font, 0.78);
            // On the strong selection fill the count is drawn like the name; elsewhere it is quieter.
            const QColor ink = strong ? textColor : theme::ui::readableText(secondaryText(palette), behind, font);
            painter->setFont(font);
            painter->setPen(ink);
            const QString text = QString::number(count);
            painter->drawText(textRect.adjusted(0, 0, -used, 0), Qt::AlignRight | Qt::AlignVCenter, text);
            // Added to, not assigned, because a team's plus may already hold the end: a count 12
            // pixels wide then reserves kMenuButtonWidth + 18.
            used += QFontMetrics(font).horizontalAdvance(text) + 6;
        }
    }
    textRect.setRight(textRect.right() - used);
    QFont font = option.font;
    if (kind == RowKind::Team)
        font.setWeight(QFont::Medium);
    // Font and pen are set afresh because the icon, badge and count may have changed both.
    painter->setFont(font);
    painter->setPen(kind == RowKind::NewWorkspaceButton ? secondaryText(palette) : textColor);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, textRect.width()));
    painter->restore();
}

QWidget *SidebarRowDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    editor->setPlaceholderText(u"Workspace name"_s);
    editor->setFrame(false);
    // The filter lets eventFilter() see the editor's keys before the line edit does; the cast is
    // needed because this method is const and a filter object may not be.
    editor->installEventFilter(const_cast<SidebarRowDelegate *>(this));
    return editor;
}

void SidebarRowDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Places the editor over the title and leaves the icon visible. With an icon of 16 the title
    // starts 32 pixels into the row (2 + 6 + 16 + 8) and the editor at 30.
    const int iconSide = QFontMetrics(option.font).height();
    editor->setGeometry(option.rect.adjusted(iconSide + 14, 3, -8, -3));
}

bool SidebarRowDelegate::eventFilter(QObject *watched, QEvent *event)
{
    auto *editor = qobject_cast<QLineEdit *>(watched);
    if (!editor)
        return QStyledItemDelegate::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The text is stored first because finishRename() is told only whether to commit.
            // Returning true keeps the key from the line edit.
            m_view->m_renameText = editor->text();
            m_view->finishRename(true);
            return true;
        }
        if (key == Qt::Key_Escape) {
            m_view->finishRename(false);
            return true;
        }
    }
    // The base class would commit and close the editor on these events; returning here without
    // calling it leaves that decision out of the delegate.
    if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide)
        return false;
    // Accepting the override makes Escape arrive as the key press handled above, instead of
    // triggering a shortcut bound to it.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    // Other events go straight to the line edit and skip the base filter, so Tab does not commit
    // and move to another row's editor.
    return false;
}

} // namespace tolvu::sidebar::detail

// The one painting routine of the task card and of the task drag preview, shared by the card widget
// and the card delegate of model/view lists. No widget state here: what a card shows, the colours it
// is drawn in, its layout at a width, its hit areas and its painting.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

class QPainter;

namespace tolvu::model {
class DocumentStore;
class StatusDefinition;
class TolvuTask;
} // namespace tolvu::model

namespace tolvu::theme {
class ThemeManager;
struct DesignTokens;
} // namespace tolvu::theme

namespace tolvu::tasks {

// The application font at a pixel size (a point of the task views) and weight.
QFont taskViewFont(int pixels, QFont::Weight weight = QFont::Normal);
// The colour with its opacity scaled by `alpha`.
QColor withAlpha(QColor color, double alpha);
// The text broken into lines of the width, at most `maxLines`; the last one elided when text is left.
QStringList wrapTextLines(const QString &text, const QFont &font, qreal width, int maxLines);

// What a card shows of one task, read afresh for every paint.
struct TaskCardContent
{
    QString title;
    QString body; // empty: no description line
    bool checked = false;
    QString status;
    // The colour of the first status with this label; none when no status has it, and the card
    // draws the chip in its appearance's secondary colour.
    std::optional<QColor> statusColor;
    std::optional<QString> workspaceName;
    std::optional<QString> documentTitle;
    bool documentInTrash = false; // the title then says so
    std::optional<QString> durationText; // only for a task with a duration
    std::optional<QString> dueText;
    // The due date without its year, for a meta row too short for the whole date.
    std::optional<QString> dueShortText;
    bool overdue = false;
    QStringList tags; // the first two

    // `now` is the current instant; an open task is overdue once its due date and time have passed.
    static TaskCardContent of(const model::TolvuTask &task, const QList<model::StatusDefinition *> &statuses,
                              const model::DocumentStore *documents, const QDateTime &now,
                              const QLocale &locale = QLocale());
};

// The tokens a card is drawn with, resolved for one appearance.
struct TaskCardColors
{
    QColor surfacePrimary;
    QColor surfaceSecondary;
    QColor textPrimary;
    QColor textSecondary;
    QColor textTertiary;
    QColor borderLight;
    QColor shadow;
    QColor green;
    QColor red;
    QColor secondary;
    double shadowRadius = 0;
    double shadowX = 0;
    double shadowY = 0;
    double cornerRadius = 16;
    double sm = 8;
    double md = 12;

    // From the theme's tokens (the standard tokens without a theme) in the palette's appearance.
    static TaskCardColors of(const theme::ThemeManager *theme, const QPalette &palette);
    static TaskCardColors of(const theme::DesignTokens &tokens, const QPalette &palette);
};

// Hover state of one card.
struct TaskCardHover
{
    bool card = false;
    bool checkbox = false;
};

class TaskCardPainter final
{
public:
    enum class Part { None, Checkbox, Text, Card };

    // The room kept around the card for its shadow.
    static int shadowMargin(const TaskCardColors &colors);
    // The height of a card (shadow room included) at a width, with its meta row on one line.
    static int heightForWidth(const QString &title, const QString &body, int width, const TaskCardColors &colors);
    // The same for what the card shows: its workspace and document names take a line of their own
    // above the facts when they would be cut too short beside them.
    static int heightForWidth(const TaskCardContent &content, int width, const TaskCardColors &colors);
    // The same height estimated without shaping text: the title and the body each take one line when
    // the sum of their characters' advances fits, else two. Exact for most cards; for lists that
    // measure only the cards in view.
    static int estimatedHeightForWidth(const QString &title, const QString &body, int width,
                                       const TaskCardColors &colors);

    // Which part of a card drawn in `rect` lies under a point.
    static Part hitTest(const TaskCardContent &content, const QRect &rect, const QPoint &point,
                        const TaskCardColors &colors);
    // The checkbox's rectangle in a card drawn in `rect`.
    static QRect checkboxRect(const TaskCardContent &content, const QRect &rect, const TaskCardColors &colors);
    static QRect textRect(const TaskCardContent &content, const QRect &rect, const TaskCardColors &colors);

    // `symbolProgress` below 1: the checkbox is changing from the other symbol to its own (the old one
    // shrinks and fades, then the new one grows in).
    static void paint(QPainter *painter, const QRect &rect, const TaskCardContent &content,
                      const TaskCardColors &colors, TaskCardHover hover, double symbolProgress = 1.0);

    // The texts drawn, after wrapping and eliding: the title and body lines, the meta row's item texts
    // in order (the status last). For tests and accessibility.
    struct Drawn
    {
        QStringList titleLines;
        QStringList bodyLines;
        QStringList metaTexts;
        QString checkboxSymbol;
    };
    static Drawn drawnTexts(const TaskCardContent &content, const QRect &rect, const TaskCardColors &colors);
};

// The drag preview: 140 points wide, as tall as the task's calendar block.
class TaskDragPreviewPainter final
{
public:
    static constexpr int kWidth = 140;
    // max(slot, slot × duration / 900 s); two slots without a duration.
    static double previewHeight(const std::optional<double> &duration, double slotHeight);
    // One title line up to 1.5 slots, three above.
    static int titleLineLimit(double previewHeight, double slotHeight);
    static void paint(QPainter *painter, const QRectF &rect, const QString &title, const QString &durationText,
                      const QColor &statusColor, double slotHeight, const QPalette &palette);
};

} // namespace tolvu::tasks

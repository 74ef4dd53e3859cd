// Paints one document row of a list from DocumentListModel: marks, title, preview, date and tags,
// the trash line in the trash, and the selection under it.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>
#include <functional>

class QAbstractItemView;

namespace tolvu::documentlist {

class DocumentListModel;

class DocumentRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentRowDelegate)

public:
    // AccentCard: 8-point side margins, a rounded card in the selection colour when selected.
    // SurfaceBand: the full width in the selection colour when selected, and the trash line under
    // the document ("Deleted …" and the days left).
    enum class Style { AccentCard, SurfaceBand };

    // Rows are as wide as the view's viewport; their heights are kept in the model. A row whose texts
    // the model does not keep yet gets the height of a row with a two-line preview, so laying out a
    // long list reads nothing of its documents; the view measures the rows it shows (measureRows).
    DocumentRowDelegate(Style style, DocumentListModel *model, QAbstractItemView *view);

    // The fill under a selected row; the palette's highlight without it.
    void setSelectionColor(std::function<QColor()> color) { m_selectionColor = std::move(color); }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The shared mark's hover help.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    static inline const QString sharedMarkHelp = QStringLiteral("Shared with you");

    // The height of the row at a row width, computed afresh.
    int rowHeight(const QModelIndex &index, int rowWidth, const QFont &font) const;
    // The height a row gets before it is measured.
    int estimatedHeight(const QModelIndex &index, const QFont &font) const;
    // Keeps the texts and heights of the rows first..last; true when a height kept differs from the
    // one the row had (the list has to be laid out again).
    bool measureRows(int first, int last, const QFont &font) const;

    // Rows painted so far (benchmarks tell by it when the first rows are on screen).
    int paintedRows() const { return m_paintedRows; }
    // Size hints given so far: a layout of the list asks one per row.
    qint64 sizeHints() const { return m_sizeHints; }

private:
    Style m_style;
    DocumentListModel *m_model;
    QAbstractItemView *m_view;
    std::function<QColor()> m_selectionColor;
    mutable int m_paintedRows = 0;
    mutable qint64 m_sizeHints = 0;
    // The estimate for the last font and width asked for, with and without a trash line.
    struct Estimate
    {
        QFont font;
        int width = -1;
        int plain = 0;
        int withTrashLine = 0;
    };
    mutable Estimate m_estimate;
};

// The preview text broken into at most two lines of the width: the second one elided.
QStringList wrappedPreview(const QString &text, const QFontMetrics &metrics, int width);
// How many lines wrappedPreview gives in that font, without breaking the text.
int previewLineCount(const QString &text, const QFont &font, int width);

} // namespace tolvu::documentlist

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

    // Rows are as wide as the view's viewport; their heights are kept in the model.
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

private:
    Style m_style;
    DocumentListModel *m_model;
    QAbstractItemView *m_view;
    std::function<QColor()> m_selectionColor;
};

// The preview text broken into at most two lines of the width: the second one elided.
QStringList wrappedPreview(const QString &text, const QFontMetrics &metrics, int width);
// How many lines wrappedPreview gives in that font, without breaking the text.
int previewLineCount(const QString &text, const QFont &font, int width);

} // namespace tolvu::documentlist

// One row of a document list: the row content showing a document, and the clickable, draggable row around it.
#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>

class QMenu;

namespace tolvu::model {
class AuthManagerInterface;
class Document;
} // namespace tolvu::model

namespace tolvu::sidebar {

// A part of a row content that shows texts relative to now; it reads them again when told that the
// dates changed (a new minute), and keeps them until then or until its document changes.
class RelativeDateDisplay : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelativeDateDisplay)

public:
    virtual void refreshDates() = 0;

protected:
    explicit RelativeDateDisplay(QWidget *parent = nullptr) : QWidget(parent) {}
};

// The display of one document inside a list row (pin, title, shared mark, favourite, preview, date, tags).
// Its property "dateText" holds the relative date it shows.
QWidget *createDocumentRowContent(model::Document *document, model::AuthManagerInterface *authManager);

// One clickable, draggable row around a row content widget. It never acts on its own: it reports
// clicks, double clicks, context-menu requests and drags to its owner through the callbacks.
class DocumentListRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentListRow)

public:
    // AccentCard: 8-point side margins, a rounded card in the accent at 12 % when selected.
    // SurfaceBand: the full width in the selected-surface colour at 30 % when selected.
    enum class Style { AccentCard, SurfaceBand };

    struct Callbacks
    {
        std::function<bool(const QUuid &)> isSelected;
        std::function<QColor()> selectionColor;
        std::function<void(model::Document *, Qt::KeyboardModifiers)> clicked;
        std::function<void(model::Document *)> doubleClicked;
        // The menu is shown and deleted by the row; null shows nothing.
        std::function<QMenu *(model::Document *, QWidget *)> contextMenu;
        // Without it the row cannot be dragged.
        bool draggable = false;
        // Called when a handler of the row starts and ends (nested loops of menus and drags run
        // inside); the owner defers rebuilding its rows meanwhile.
        std::function<void(bool)> busy;
    };

    DocumentListRow(model::Document *document, QWidget *content, Style style, Callbacks callbacks,
                    QWidget *parent = nullptr);

    model::Document *document() const { return m_document; }
    QWidget *content() const { return m_content; }
    // Tells every part of the content that shows relative dates to read them again.
    void refreshDates();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setBusy(bool busy);

    QPointer<model::Document> m_document;
    QWidget *m_content = nullptr;
    Style m_style;
    Callbacks m_callbacks;
    QPoint m_pressPosition;
    bool m_pressed = false;
    bool m_dragged = false;
};

} // namespace tolvu::sidebar

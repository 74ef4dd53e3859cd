// Counts the paints of a document list's viewport in which the row delegate painted no row: a frame a
// person sees as an empty list. A paint is judged when the next one starts, or when asked.
#pragma once

#include <documentlist/documentrowdelegate.h>

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <utility>

namespace tolvu::testsupport {

class BlankFrames final : public QObject
{
public:
    BlankFrames(QWidget *viewport, const documentlist::DocumentRowDelegate *delegate) : m_delegate(delegate)
    {
        viewport->installEventFilter(this);
    }
    int paints() const { return m_paints; }
    // Blank frames so far.
    int blank()
    {
        judge();
        return m_blank;
    }
    // Blank frames since the last call, and starts counting again.
    int takeBlank()
    {
        judge();
        return std::exchange(m_blank, 0);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            judge();
            ++m_paints;
            m_before = m_delegate->paintedRows();
            m_pending = true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void judge()
    {
        if (m_pending && m_delegate->paintedRows() == m_before)
            ++m_blank;
        m_pending = false;
    }

    const documentlist::DocumentRowDelegate *m_delegate;
    int m_paints = 0;
    int m_before = 0;
    bool m_pending = false;
    int m_blank = 0;
};

} // namespace tolvu::testsupport

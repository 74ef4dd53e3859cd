// A small spinning arc shown while an operation runs; it turns on the injected scheduler.
#pragma once

#include <core/scheduler.h>

#include <QWidget>

namespace tolvu::account::ui {

class ActivityIndicator final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityIndicator)

public:
    explicit ActivityIndicator(int size = 14, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
    int m_angle = 0;
    QColor m_color;
    core::Timer m_turn{this};
};

} // namespace tolvu::account::ui

// Keeps a window inside the area its screen leaves for windows: on a small screen a sheet or window
// larger than that area, fixed in size or not, shrinks to it (its content scrolls) and moves into it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class QScreen;
class QWidget;

namespace tolvu::theme::ui {

class ScreenFit final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScreenFit)

public:
    // Fits `window` whenever it is shown, its frame becomes known or its screen or that screen's
    // area changes. The size it was given (fixed, minimum, maximum, current) is what it returns to on
    // a screen large enough. Lives as long as the window.
    static ScreenFit *install(QWidget *window);
    // Every window the application shows from now on, as it is first shown.
    static void installForApplication();

    // The room the window's screen leaves for it, its frame taken off.
    QSize room() const;
    // Fits the window now.
    void fit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ScreenFit(QWidget *window);
    void followScreen();

    QPointer<QWidget> m_window;
    QPointer<QScreen> m_screen;
    // As the window was made.
    QSize m_minimum;
    QSize m_maximum;
    QSize m_wanted;
    bool m_fitting = false;
};

} // namespace tolvu::theme::ui

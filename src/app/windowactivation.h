// Keeps the keyboard with a window whose native window Qt makes anew. Qt does so when a window first
// holds a widget that draws through a texture (the editor's web page): it deactivates the window,
// destroys its native window and makes another, which nothing activates; the keyboard then reaches
// the page while the application counts no window as active and no widget as focused.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace tolvu::app {

class WindowActivation final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowActivation)

public:
    using Activate = std::function<void(QWidget *window)>;

    // `activate` runs on a later turn for a window made anew right after it lost the keyboard; the
    // default activates it unless another window of the application has become active meanwhile.
    explicit WindowActivation(QObject *parent = nullptr, Activate activate = {});

    // Follows the window until it is destroyed.
    void watch(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Activate m_activate;
    QPointer<QWidget> m_deactivatedThisTurn;
    QList<QPointer<QWidget>> m_remade;
};

} // namespace tolvu::app

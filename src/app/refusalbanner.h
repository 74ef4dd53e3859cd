// A bar across the top of a window when the server refused one of the person's changes and its own
// version came back: it says why, and stays until dismissed or the next refusal replaces it.
#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QToolButton;

namespace tolvu::model {
class SyncCoordinatorSignals;
}

namespace tolvu::app {

class RefusalBanner final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RefusalBanner)

public:
    // Without an announcer the bar never shows.
    explicit RefusalBanner(model::SyncCoordinatorSignals *announcer, QWidget *parent = nullptr);
    ~RefusalBanner() override;

    QString text() const;
    void showRefusal(const QString &reason);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    QToolButton *m_dismiss = nullptr;
};

} // namespace tolvu::app

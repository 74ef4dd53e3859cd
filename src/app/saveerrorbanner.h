// A bar across the top of a window while the store refuses to save: the window stays usable and
// the bar goes away with the next save that works.
#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;

namespace tolvu::model {
class ModelContext;
}

namespace tolvu::app {

class SaveErrorBanner final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SaveErrorBanner)

public:
    // Without a context the bar never shows.
    explicit SaveErrorBanner(model::ModelContext *context, QWidget *parent = nullptr);
    ~SaveErrorBanner() override;

    QString text() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void follow();
    void applyColors();

    QPointer<model::ModelContext> m_context;
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
};

} // namespace tolvu::app

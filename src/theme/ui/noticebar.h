// A tinted bar across the top of a window: a warning symbol and one line of text, in one colour of
// the design tokens. The bars that tell of a failed save, a refused change or a calendar change not
// saved are made of it.
#pragma once

#include <theme/designtokens.h>

#include <QFrame>

class QHBoxLayout;
class QLabel;

namespace tolvu::theme::ui {

class NoticeBar : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NoticeBar)

public:
    QString text() const;

protected:
    // objectName names the bar for its style sheet; textName its text label.
    NoticeBar(const QString &objectName, const QString &textName, const DynamicColor &tint,
              QWidget *parent);
    ~NoticeBar() override;

    void setNoticeText(const QString &text);
    // Sets the text and shows the bar.
    void showNoticeText(const QString &text);
    // A "Close" button at the bar's end that hides it; objectName names the button.
    void addCloseButton(const QString &objectName);
    QHBoxLayout *barLayout() const { return m_layout; }
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    DynamicColor m_tint;
    QHBoxLayout *m_layout = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
};

} // namespace tolvu::theme::ui

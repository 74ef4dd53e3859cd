#include "calendarchangebanner.h"

#include <calendar/googlecalendarserviceinterface.h>

#include <QHBoxLayout>
#include <QToolButton>

namespace tolvu::planner {

CalendarChangeBanner::CalendarChangeBanner(calendar::GoogleCalendarServiceInterface *calendar, QWidget *parent)
    : NoticeBar(QStringLiteral("calendarChangeBanner"), QStringLiteral("calendarChangeText"),
                theme::ColorTokens::standard().warning, parent)
{
    setAccessibleName(QStringLiteral("Calendar change not saved"));
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("calendarChangeClose"));
    m_close->setText(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setAutoRaise(true);
    connect(m_close, &QToolButton::clicked, this, &QWidget::hide);
    barLayout()->addWidget(m_close);
    hide();

    if (calendar)
        connect(calendar, &calendar::GoogleCalendarServiceInterface::eventChangeFailed, this,
                &CalendarChangeBanner::showFailure);
}

CalendarChangeBanner::~CalendarChangeBanner() = default;

void CalendarChangeBanner::showFailure(const QString &text)
{
    setNoticeText(text);
    setVisible(true);
}

} // namespace tolvu::planner

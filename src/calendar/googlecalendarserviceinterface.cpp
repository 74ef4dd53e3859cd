/*
 * Holds the out-of-line destructor of the abstract calendar service, nothing more.
 */
#include "googlecalendarserviceinterface.h"

namespace tolvu::calendar {

GoogleCalendarServiceInterface::~GoogleCalendarServiceInterface() = default;

} // namespace tolvu::calendar

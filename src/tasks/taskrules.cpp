#include "taskrules.h"

namespace tolvu::tasks {

const QUuid &standaloneFilterId()
{
    static const QUuid id = QUuid::fromString(QLatin1StringView("00000000-0000-0000-0000-000000000000"));
    return id;
}

} // namespace tolvu::tasks

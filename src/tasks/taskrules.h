// The rules by which the task views filter, sort and group the task store's list.
#pragma once

#include <QUuid>

namespace tolvu::tasks {

// The document filter value that stands for the tasks without a source document: the all-zero id.
const QUuid &standaloneFilterId();

} // namespace tolvu::tasks

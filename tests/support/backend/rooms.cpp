#include "testbackend.h"

namespace tolvu::testsupport {

void installRooms(TestBackend &backend)
{
    Q_UNUSED(backend)
}

} // namespace tolvu::testsupport

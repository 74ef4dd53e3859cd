#include "testbackend.h"

namespace tolvu::testsupport {

void installHttpEndpoints(TestBackend &backend)
{
    Q_UNUSED(backend)
}

} // namespace tolvu::testsupport

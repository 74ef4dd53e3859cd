// How long a test waits for what a peer or another thread does, at most: the given time, stretched in
// a tree that runs the tests slower (the sanitizer trees set TOLVU_TEST_TIMEOUT_FACTOR in the tests'
// environment, as they multiply the tests' own limits).
#pragma once

#include <QtGlobal>

namespace tolvu::testsupport {

inline int waitLimit(int milliseconds)
{
    const int factor = qEnvironmentVariableIntValue("TOLVU_TEST_TIMEOUT_FACTOR");
    return factor > 1 ? milliseconds * factor : milliseconds;
}

} // namespace tolvu::testsupport

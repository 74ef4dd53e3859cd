// The application's entry point.
#pragma once

namespace tolvu::app {

int run(int argc, char **argv);

} // namespace tolvu::app

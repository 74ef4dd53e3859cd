// Benchmark of the registry's full state over a generated library: decoding the message, and applying,
// saving and refreshing it into a store that holds it already and into an empty one.
#pragma once

class QTemporaryDir;

namespace tolvu::bench {

void benchmarkRegistryFullState(int documentCount, int runs, QTemporaryDir &folder);

} // namespace tolvu::bench

// Benchmark of an access room's "accessList": decoding it and applying, saving and refreshing its grants
// into a generated library.
#pragma once

class QTemporaryDir;

namespace tolvu::bench {

void benchmarkAccessList(int documentCount, int grantCount, int runs, QTemporaryDir &folder);

} // namespace tolvu::bench

// Benchmark of the first sign-in claim: a library made offline given its owner and sent to the registry.
#pragma once

class QTemporaryDir;

namespace tolvu::bench {

void benchmarkFirstClaim(int documentCount, int runs, QTemporaryDir &folder);

} // namespace tolvu::bench

// Benchmark of accepting an invitation to a large workspace: the reply, the grants and document stubs of
// its children, the save and the store refresh, in a generated library.
#pragma once

class QTemporaryDir;

namespace tolvu::bench {

void benchmarkAcceptWorkspace(int documentCount, int childCount, int runs, QTemporaryDir &folder);

} // namespace tolvu::bench

#include <app/application.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char **argv)
{
#if defined(__GLIBC__)
    // By default each thread that allocates gets a heap of its own (up to eight per core), and what
    // the store's, the web engine's and the renderer's threads free stays in theirs: about 5 MB at
    // 10,000 documents. The window's thread keeps the main heap and the others share one.
    mallopt(M_ARENA_MAX, 2);
#endif
    return tolvu::app::run(argc, argv);
}

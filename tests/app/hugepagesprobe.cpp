// Restarts itself as the program does (or at the path given as the first argument) and prints what
// it ran with: whether it was restarted, its process name, whether malloc asked for huge pages for a
// large block, the GLIBC_TUNABLES the processes it starts would inherit, and whether the restart's
// marker remains.
#include <app/hugepages.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Whether the mapping holding the address is advised for huge pages ("hg" among its VmFlags).
bool advisedForHugePages(const void *address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        unsigned long start = 0;
        unsigned long end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(':') > line.find(' '))
            inside = start <= at && at < end;
        else if (inside && line.starts_with("VmFlags:"))
            return (line + ' ').find(" hg ") != std::string::npos;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    const bool restarted = tolvu::app::restartWithHugePages(argv, argc > 1 ? argv[1] : nullptr);
    // Well above malloc's threshold for a mapping of its own.
    void *block = std::malloc(64 << 20);
    const char *now = std::getenv("GLIBC_TUNABLES");
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    std::printf("restarted=%d\n", restarted ? 1 : 0);
    std::printf("name=%s\n", name.c_str());
    std::printf("huge pages=%d\n", advisedForHugePages(block) ? 1 : 0);
    std::printf("now=%s\n", now ? now : "(unset)");
    std::printf("marker=%s\n", std::getenv("TOLVU_HUGE_PAGES_RESTARTED") ? "present" : "absent");
    std::free(block);
    return 0;
}

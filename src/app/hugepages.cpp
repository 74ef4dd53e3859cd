#include "hugepages.h"

#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace tolvu::app {

namespace {

constexpr const char *kTunables = "GLIBC_TUNABLES";
constexpr std::string_view kHugePages = "glibc.malloc.hugetlb";
// Set only for the restarted process: "-" when GLIBC_TUNABLES was unset, "=" and its value otherwise.
constexpr const char *kRestarted = "TOLVU_HUGE_PAGES_RESTARTED";

void putTunablesBack(const char *before)
{
    if (before[0] == '=')
        setenv(kTunables, before + 1, 1);
    else
        unsetenv(kTunables);
}

} // namespace

std::optional<std::string> tunablesWithHugePages(const char *current)
{
    const std::string_view tunables = current ? current : "";
    size_t start = 0;
    while (start <= tunables.size()) {
        size_t end = tunables.find(':', start);
        if (end == std::string_view::npos)
            end = tunables.size();
        const std::string_view entry = tunables.substr(start, end - start);
        if (entry.substr(0, entry.find('=')) == kHugePages)
            return std::nullopt;
        start = end + 1;
    }
    std::string extended(tunables);
    if (!extended.empty())
        extended += ':';
    extended += kHugePages;
    extended += "=1";
    return extended;
}

bool restartWithHugePages(char **argv, const char *program)
{
    if (const char *restarted = std::getenv(kRestarted)) {
        putTunablesBack(restarted);
        unsetenv(kRestarted);
        return true;
    }
    const char *current = std::getenv(kTunables);
    const std::optional<std::string> tunables = tunablesWithHugePages(current);
    if (!tunables || !argv || !argv[0])
        return false;
    // The file itself rather than the link, so that the process keeps its name ("exe" otherwise); a
    // program file replaced since it started reads as "(deleted)" and is not found.
    std::string ownFile;
    if (!program) {
        char path[4096];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
        if (length <= 0 || size_t(length) >= sizeof path)
            return false;
        ownFile.assign(path, size_t(length));
        program = ownFile.c_str();
    }
    if (access(program, R_OK | X_OK) != 0)
        return false;
    const std::string before = current ? "=" + std::string(current) : std::string("-");
    setenv(kRestarted, before.c_str(), 1);
    setenv(kTunables, tunables->c_str(), 1);
    execv(program, argv);
    // Still this process: it goes on without huge pages.
    putTunablesBack(before.c_str());
    unsetenv(kRestarted);
    return false;
}

} // namespace tolvu::app

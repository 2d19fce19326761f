/*
 * Takes readings of what the running process holds: directory entries under /proc/self for
 * descriptors and threads, the allocator's totals for heap memory, and statm for resident pages.
 * No state is kept between calls, so a caller takes one reading before its work and compares a
 * later one with it. One function also changes the process, by raising its soft limit on open
 * files.
 */
#include "resources.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

// Present when a sanitizer runs the program; its allocator does not answer mallinfo2.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace Mivo::Testing {

namespace {

int entriesOf(const char* directory) {
    DIR* listing = opendir(directory);
    if (listing == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(listing)) {
        // Skips "." and "..", which readdir reports along with the numbered entries.
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(listing);
    return count;
}

}  // namespace

int openDescriptors() {
    // The listing's own descriptor is not counted: it is closed again before the count returns.
    return entriesOf("/proc/self/fd") - 1;
}

int runningThreads() {
    return entriesOf("/proc/self/task");
}

std::size_t allocatedBytes() {
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        return __sanitizer_get_current_allocated_bytes();
    }
    const struct mallinfo2 info = mallinfo2();
    // uordblks covers blocks in use inside the arenas and hblkhd the large blocks malloc maps
    // separately, so either alone would miss part.
    return info.uordblks + info.hblkhd;
}

std::size_t residentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0, resident = 0;
    if (statm != nullptr) {
        if (std::fscanf(statm, "%lu %lu", &size, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    // statm counts pages: 1000 resident pages of 4096 bytes give 4096000. A file that cannot be
    // opened or parsed gives 0.
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

bool allowOpenFiles(int wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    const auto want = static_cast<rlim_t>(wanted);
    if (limit.rlim_cur >= want) {
        return true;
    }
    if (limit.rlim_max < want) {
        return false;
    }
    // Only the soft limit moves; the hard limit goes back as it was read.
    limit.rlim_cur = want;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace Mivo::Testing

#ifndef TAVU_TESTS_SUPPORT_RESIDENTPAGES_H
#define TAVU_TESTS_SUPPORT_RESIDENTPAGES_H

// How many pages of a range of memory the system holds in memory: a page
// that was never touched (mapped but neither read nor written) is not.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace tavu_test {

// The pages that hold [data, data + bytes) and are resident; -1 when the
// system cannot tell.
inline long residentPages(const void* data, std::size_t bytes)
{
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(data) / page * page;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    const std::size_t pages = static_cast<std::size_t>((end - first + page - 1) / page);
    std::vector<unsigned char> states(pages);
    if (::mincore(reinterpret_cast<void*>(first), end - first, states.data()) != 0) {
        return -1;
    }
    long resident = 0;
    for (unsigned char state : states) {
        resident += state & 1;
    }
    return resident;
}

} // namespace tavu_test

#endif

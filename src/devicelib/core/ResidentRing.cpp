#include "devicelib/core/ResidentRing.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t SmallPage = 4096;

// Writes one byte of every small page of [begin, end).
void touchEveryPage(unsigned char* begin, unsigned char* end)
{
    volatile unsigned char* at = begin;
    for (; at < end; at += SmallPage) {
        *at = 0;
    }
}

#if defined(__linux__)
constexpr std::size_t LargePage = std::size_t(2) << 20;
#endif

} // namespace

void* reserveResidentRing(std::size_t bytes)
{
    if (bytes == 0) {
        bytes = 1;
    }
#if defined(__linux__)
    // Whole large pages, so that every stretch made resident lies inside.
    const std::size_t rounded = (bytes + LargePage - 1) / LargePage * LargePage;
    void* ring = std::aligned_alloc(LargePage, rounded);
    if (ring != nullptr) {
        madvise(ring, rounded, MADV_HUGEPAGE);
    }
    return ring;
#else
    return std::malloc(bytes);
#endif
}

bool makeResidentWithoutWriting(void* ring, std::size_t offset, std::size_t bytes)
{
    if (ring == nullptr || bytes == 0) {
        return true;
    }
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // From the small page that holds the first byte to the end of the small
    // page that holds the last: the ring begins on a page boundary. One call
    // instead of a fault per page; kernels before 5.14 refuse it. It brings
    // the pages in as a write would, leaving what they hold as it is.
    unsigned char* const base = static_cast<unsigned char*>(ring);
    unsigned char* const begin = base + offset / SmallPage * SmallPage;
    unsigned char* const end = base + (offset + bytes + SmallPage - 1) / SmallPage * SmallPage;
    return madvise(begin, static_cast<std::size_t>(end - begin), MADV_POPULATE_WRITE) == 0;
#else
    (void)offset;
    return false;
#endif
}

void makeResident(void* ring, std::size_t offset, std::size_t bytes)
{
    if (ring == nullptr || bytes == 0 || makeResidentWithoutWriting(ring, offset, bytes)) {
        return;
    }
    unsigned char* const base = static_cast<unsigned char*>(ring);
    unsigned char* const begin = base + offset / SmallPage * SmallPage;
    unsigned char* const end = base + (offset + bytes + SmallPage - 1) / SmallPage * SmallPage;
    touchEveryPage(begin, end);
}

void* allocateResidentRing(std::size_t bytes)
{
    void* ring = reserveResidentRing(bytes);
    makeResident(ring, 0, bytes == 0 ? 1 : bytes);
    return ring;
}

void freeResidentRing(void* ring)
{
    std::free(ring);
}

#include "devicelib/core/ResidentRing.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tavu {

namespace {

constexpr std::size_t SmallPage = 4096;

// Writes one byte of every small page.
void touchEveryPage(void* ring, std::size_t bytes)
{
    volatile unsigned char* at = static_cast<unsigned char*>(ring);
    for (std::size_t offset = 0; offset < bytes; offset += SmallPage) {
        at[offset] = 0;
    }
}

} // namespace

void* allocateResidentRing(std::size_t bytes)
{
    if (bytes == 0) {
        bytes = 1;
    }
#if defined(__linux__)
    constexpr std::size_t largePage = std::size_t(2) << 20;
    const std::size_t rounded = (bytes + largePage - 1) / largePage * largePage;
    void* ring = std::aligned_alloc(largePage, rounded);
    if (ring == nullptr) {
        return nullptr;
    }
    madvise(ring, rounded, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    // One call instead of a fault per page; kernels before 5.14 refuse it.
    if (madvise(ring, rounded, MADV_POPULATE_WRITE) == 0) {
        return ring;
    }
#endif
    touchEveryPage(ring, rounded);
    return ring;
#else
    void* ring = std::malloc(bytes);
    if (ring != nullptr) {
        touchEveryPage(ring, bytes);
    }
    return ring;
#endif
}

void freeResidentRing(void* ring)
{
    std::free(ring);
}

} // namespace tavu

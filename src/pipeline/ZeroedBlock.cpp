/*
 * Decides once, in the constructor, between an anonymous mapping and calloc, and records the
 * choice in mapped_, because release must return the memory through the matching call. The choice
 * rests on constants fixed at compile time and on the requested size. Moves carry all four fields
 * over and empty the source, so a block has one owner at a time.
 */
#include "pipeline/ZeroedBlock.h"

#include <cstdlib>
#include <new>
#include <utility>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool HeapOnly = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This test sits in an #if of its own because a preprocessor without __has_feature could not parse
// the call.
constexpr bool HeapOnly = true;
#else
constexpr bool HeapOnly = false;
#endif
#else
constexpr bool HeapOnly = false;
#endif

#if defined(__unix__)
constexpr bool CanMap = !HeapOnly;
#else
constexpr bool CanMap = false;
#endif

// Below this a block shares pages with others on the heap anyway.
constexpr std::size_t MappedMinimumBytes = 16 * 1024;

} // namespace

ZeroedBlock::ZeroedBlock(std::size_t bytes)
    : size_(bytes)
{
#if defined(__unix__)
    if (CanMap && bytes >= MappedMinimumBytes) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages: with pages of 4096 bytes, 20000 becomes 5 * 4096 = 20480.
        // size_ keeps the 20000 asked for, and munmap later gets the rounded length.
        const std::size_t rounded = (bytes + page - 1) / page * page;
        // Anonymous pages read as zeros; none is made resident here.
        void* mapping
            = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, which is not a null pointer.
        if (mapping == MAP_FAILED) {
            throw std::bad_alloc();
        }
        data_ = mapping;
        mappedBytes_ = rounded;
        mapped_ = true;
        return;
    }
#endif
    // A block of no bytes still has an address of its own.
    data_ = std::calloc(bytes > 0 ? bytes : 1, 1);
    if (data_ == nullptr) {
        throw std::bad_alloc();
    }
}

ZeroedBlock::~ZeroedBlock()
{
    release();
}

ZeroedBlock::ZeroedBlock(ZeroedBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr))
    , size_(std::exchange(other.size_, 0))
    , mappedBytes_(std::exchange(other.mappedBytes_, 0))
    , mapped_(std::exchange(other.mapped_, false))
{ }

ZeroedBlock& ZeroedBlock::operator=(ZeroedBlock&& other) noexcept
{
    // Without this test a self-move would free the block and lose its contents.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

std::size_t ZeroedBlock::mappedMinimum()
{
    // Where nothing can be mapped, the largest size_t stands for a threshold out of reach.
    return CanMap ? MappedMinimumBytes : static_cast<std::size_t>(-1);
}

void ZeroedBlock::release() noexcept
{
    if (data_ == nullptr) {
        return;
    }
#if defined(__unix__)
    if (mapped_) {
        ::munmap(data_, mappedBytes_);
        // Only data_ is reset: move assignment overwrites the other fields next, and the
        // destructor needs them no more.
        data_ = nullptr;
        return;
    }
#endif
    std::free(data_);
    data_ = nullptr;
}

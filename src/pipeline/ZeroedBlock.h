#ifndef TAVU_PIPELINE_ZEROEDBLOCK_H
#define TAVU_PIPELINE_ZEROEDBLOCK_H

#include <cstddef>

// A block of memory that reads as zeros from the start without having been
// written. A large block is mapped from the system as it is: its pages stay
// untouched until a thread first writes one, and only then does that page
// cost memory and the time of bringing it in. The plots and analyses of a
// large board hold tens of MiB of such arrays (several MiB per view), most
// of which the views that are not shown never write; zero-filled where they
// were built, every page of them was brought in by the GUI thread, which
// then did not answer for a large part of a second. A small block, and every
// block under the address checker (which watches heap blocks only), comes
// zero-filled from the heap.
class ZeroedBlock {
public:
    ZeroedBlock() = default;
    // bytes bytes (a block of 0 bytes has an address of its own), aligned
    // for any scalar type; throws
    // std::bad_alloc when the system has no room.
    explicit ZeroedBlock(std::size_t bytes);
    ~ZeroedBlock();
    ZeroedBlock(ZeroedBlock&& other) noexcept;
    ZeroedBlock& operator=(ZeroedBlock&& other) noexcept;
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;

    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Whether the block was mapped from the system rather than taken from
    // the heap.
    bool mapped() const { return mapped_; }
    // The smallest block that is mapped.
    static std::size_t mappedMinimum();

private:
    void release() noexcept;

    void* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mappedBytes_ = 0;
    bool mapped_ = false;
};

#endif

/*
 * Passes bytes from one writing thread to one reading thread through a ring whose offsets wrap by
 * masking. commitRead places bytes without the lock, and the parser learns of them only when
 * publish raises unparsed_; consume lowers it again, which frees the space for overwriting. The
 * ring must be allocated before commitRead, which uses the buffer unchecked.
 */
#include "devicelib/fpga/TavuRawRing.h"

#include <chrono>
#include <cstddef>
#include <cstring>

namespace {

// The parser's wait for bytes, in slices, so that the stop flag is looked
// at even when no notification comes.
constexpr std::chrono::milliseconds RxRawWaitSlice(3);

} // namespace

bool TavuRawRing::allocate(uint32_t ringBytes, uint32_t spareBytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    buffer_.reset(static_cast<uint8_t*>(
        allocateResidentRing(static_cast<std::size_t>(ringBytes) + spareBytes)));
    // Masking replaces a modulo only because ringBytes is a power of two: 16 gives mask 15, and
    // offset 18 becomes 2.
    mask_ = ringBytes - 1;
    readOffset_ = 0;
    unparsed_ = 0;
    writeOffset_ = 0;
    return buffer_ != nullptr;
}

void TavuRawRing::free()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    buffer_.reset();
    unparsed_ = 0;
}

uint32_t TavuRawRing::unparsed()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return unparsed_;
}

void TavuRawRing::setUnparsed(uint32_t bytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    unparsed_ = bytes;
}

void TavuRawRing::commitRead(uint32_t bytes)
{
    const uint32_t ringBytes = mask_ + 1;
    const uint32_t end = writeOffset_ + bytes;
    // With a ring of 16, a write offset of 14 and 5 bytes read, end is 19: the 3 bytes from
    // position 16 on move to the start and the offset becomes 3. An end of exactly 16 needs no
    // copy and wraps to 0.
    if (end > ringBytes) {
        std::memcpy(buffer_.get(), buffer_.get() + ringBytes, end - ringBytes);
    }
    writeOffset_ = end & mask_;
}

bool TavuRawRing::hasRoom(uint32_t bytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The 64-bit sum keeps a large byte count from wrapping round and seeming to fit.
    const uint64_t ringBytes = static_cast<uint64_t>(mask_) + 1;
    return buffer_ != nullptr && unparsed_ + static_cast<uint64_t>(bytes) <= ringBytes;
}

void TavuRawRing::publish(uint32_t bytes)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        unparsed_ += bytes;
    }
    receivedTotal_ += bytes;
    deviceClock().notifyAll(notEmpty_);
}

void TavuRawRing::markBreak(uint32_t markBytes, uint8_t mark)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (buffer_ == nullptr || unparsed_ + markBytes > mask_ + 1) {
            return;
        }
    }
    const uint32_t w = writeOffset_;
    for (uint32_t i = 0; i < markBytes; ++i) {
        buffer_[(w + i) & mask_] = mark;
    }
    // Moved before publish, so that the offset already lies past the marks when the parser is told
    // of them.
    writeOffset_ = (w + markBytes) & mask_;
    publish(markBytes);
}

bool TavuRawRing::waitForRoom(uint32_t bytes, Clock::duration d, const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto roomOrStop = [&] { return stop || unparsed_ + bytes <= mask_ + 1u; };
    deviceClock().waitFor(lock, notFull_, d, roomOrStop);
    return unparsed_ + bytes <= mask_ + 1u;
}

void TavuRawRing::waitForBatch(
    uint32_t minBatchBytes, uint32_t leftover, const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The leftover test prevents a busy loop: if a pass left 10 bytes it could not use and the
    // batch is 4, the parser sleeps until an 11th arrives.
    const auto ready = [&] { return stop || (unparsed_ >= minBatchBytes && unparsed_ > leftover); };
    while (!ready()) {
        deviceClock().waitFor(lock, notEmpty_, RxRawWaitSlice, ready);
    }
}

void TavuRawRing::consume(uint32_t bytes)
{
    parsedTotal_ += bytes;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // From here the transport may overwrite these bytes, so the parser must have finished with
        // them.
        unparsed_ -= bytes;
    }
    deviceClock().notifyAll(notFull_);
}

void TavuRawRing::resetTotals()
{
    receivedTotal_ = 0;
    parsedTotal_ = 0;
}

void TavuRawRing::wakeAll()
{
    const auto wake = [this](std::condition_variable& cv) {
        {
            // Taking the lock, even for nothing, waits out a thread that has tested its condition
            // but is not yet asleep; without it that thread could miss the wake-up.
            const std::lock_guard<std::mutex> lock(mutex_);
        }
        cv.notify_all();
    };
    wake(notEmpty_);
    wake(notFull_);
}

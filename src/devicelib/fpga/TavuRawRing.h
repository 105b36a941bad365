#ifndef TAVU_DEVICELIB_FPGA_TAVURAWRING_H
#define TAVU_DEVICELIB_FPGA_TAVURAWRING_H

#include "devicelib/core/Clock.h"
#include "devicelib/core/ResidentRing.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// The byte ring of an FPGA-board device: the board's stream as the
// transport reads it on the communication thread, waiting for the parser
// thread.
//
// The transport reads into the ring at the write offset (writePointer,
// then commitRead) and publishes the bytes (publish), which counts them
// into the unparsed length under the ring's lock and wakes the parser. The
// parser waits for a batch (waitForBatch), passes over the unparsed bytes
// from the read offset (pass) and so consumes them, which lowers the length
// under the lock and wakes a transport that waits for room. The ring's
// memory is resident from its allocation on (allocateResidentRing): no page
// fault while the stream runs.
//
// Lock: the ring's own (mutex()) guards the unparsed length and the ring's
// allocation. It is a leaf of the device's lock order: no other lock is
// taken while it is held. It may be taken while the device's commandMutex
// is held, never while the outgoing queue's lock, the message queue's lock
// or ljMutex is. The bytes are handed over through the length: the
// write offset and the received total belong to the communication thread,
// the read offset and the parsed total to the parser thread. Every wait
// ends early once the caller's stop flag is set; whoever sets it calls
// wakeAll.
class TavuRawRing {
public:
    TavuRawRing() = default;
    TavuRawRing(const TavuRawRing&) = delete;
    TavuRawRing& operator=(const TavuRawRing&) = delete;

    // ---- the ring ---------------------------------------------------------------

    // Allocates ringBytes (a power of two) with spareBytes past the end, for
    // a read that starts near the end, and empties the ring; false, with no
    // ring, when memory is short. free gives it back (harmless when there
    // is none).
    bool allocate(uint32_t ringBytes, uint32_t spareBytes);
    void free();
    // The ring's size less one, which masks every offset. A transport sets
    // its size before the ring is allocated.
    uint32_t mask() const { return mask_; }
    void setSize(uint32_t ringBytes) { mask_ = ringBytes - 1; }
    // The ring's first byte; null while it is not allocated.
    uint8_t* data() { return buffer_.get(); }
    const uint8_t* data() const { return buffer_.get(); }
    uint32_t readOffset() const { return readOffset_; }
    uint32_t writeOffset() const { return writeOffset_; }
    // Bytes published and not yet consumed; takes the lock.
    uint32_t unparsed();

    // ---- the communication thread ------------------------------------------------

    // Where the next read writes to.
    uint8_t* writePointer() { return buffer_.get() + writeOffset_; }
    // After a read of bytes at the write offset: moves what ran past the
    // ring's end into the spare room back to the ring's start and advances
    // the write offset.
    void commitRead(uint32_t bytes);
    // Whether the ring is allocated with room for bytes more.
    bool hasRoom(uint32_t bytes);
    // Counts bytes written at the write offset for the parser and in the
    // received stream, and wakes the parser.
    void publish(uint32_t bytes);
    // Writes markBytes of the value mark at the write offset and publishes
    // them; nothing when the ring has no room for them.
    void markBreak(uint32_t markBytes, uint8_t mark);
    // Waits at most d on the device clock until the ring has room for
    // bytes, or stop is set; answers whether there is room.
    bool waitForRoom(uint32_t bytes, Clock::duration d, const std::atomic<bool>& stop);
    // Bytes published since the threads started: the position of the write
    // offset in the received stream.
    uint64_t receivedTotal() const { return receivedTotal_; }

    // ---- the parser thread ---------------------------------------------------------

    // Waits, in slices of the device clock, until at least minBatchBytes
    // are unparsed and more than leftover (the bytes the last pass left),
    // or stop is set.
    void waitForBatch(uint32_t minBatchBytes, uint32_t leftover, const std::atomic<bool>& stop);
    // One pass over the unparsed bytes: parse(bytes, mask, readOffset,
    // available, streamPosition, left) advances readOffset past what it
    // consumes, sets left to the bytes it left for the next pass, and
    // answers false when it could do nothing. The bytes consumed are taken
    // off the unparsed length, which wakes the transport; answers them.
    template <typename Parse> uint32_t pass(Parse parse)
    {
        const uint32_t available = unparsed();
        uint32_t left = 0;
        if (!parse(static_cast<const uint8_t*>(buffer_.get()), mask_, readOffset_, available,
                parsedTotal_, left)) {
            return 0;
        }
        const uint32_t consumed = available - left;
        consume(consumed);
        return consumed;
    }

    // ---- either side ------------------------------------------------------------------

    // Both stream totals from 0, when the threads start.
    void resetTotals();
    // Takes the lock once for each condition and wakes all its waiters.
    void wakeAll();

    // For tests and benchmarks that stand in for a transport or the parser:
    // the offsets, the unparsed length (under the lock) and the lock and
    // conditions the ring's waits use.
    void setReadOffset(uint32_t offset) { readOffset_ = offset; }
    void setWriteOffset(uint32_t offset) { writeOffset_ = offset; }
    void setUnparsed(uint32_t bytes);
    std::mutex& mutex() { return mutex_; }
    std::condition_variable& notEmpty() { return notEmpty_; }
    std::condition_variable& notFull() { return notFull_; }

private:
    void consume(uint32_t bytes);

    std::unique_ptr<uint8_t[], ResidentRingDeleter> buffer_;
    uint32_t mask_ = 0;
    // The parser's place in the ring, and the transport's.
    uint32_t readOffset_ = 0;
    uint32_t writeOffset_ = 0;
    // See the lock order above.
    std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    // Under mutex_.
    uint32_t unparsed_ = 0;
    // Bytes published since the threads started (the communication thread),
    // and bytes the parser has consumed of them (the parser thread):
    // positions in the received stream, for the range marks.
    uint64_t receivedTotal_ = 0;
    uint64_t parsedTotal_ = 0;
};

#endif

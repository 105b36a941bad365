// The byte ring between the transport and the parser, on its own: a read
// that runs into the spare room wraps to the start, published bytes are
// what a pass sees and consumes, a full ring refuses reads and break marks,
// and the waits end on stop.
#include "devicelib/fpga/TavuRawRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A pass that consumes all but keep of the available bytes and records
// what it was given.
struct RecordingPass {
    uint32_t keep = 0;
    bool ok = true;
    std::vector<uint8_t> seen;
    uint32_t available = 0;
    uint64_t position = 0;

    bool operator()(const uint8_t* bytes, uint32_t mask, uint32_t& readOffset, uint32_t avail,
        uint64_t streamPosition, uint32_t& left)
    {
        available = avail;
        position = streamPosition;
        if (!ok) {
            return false;
        }
        seen.clear();
        for (uint32_t i = 0; i < avail; ++i) {
            seen.push_back(bytes[(readOffset + i) & mask]);
        }
        readOffset = (readOffset + avail - keep) & mask;
        left = keep;
        return true;
    }
};

TEST(TavuRawRing, ReadsWrapAndPassesConsumeWhatWasPublished)
{
    TavuRawRing ring;
    EXPECT_EQ(ring.data(), nullptr);
    EXPECT_FALSE(ring.hasRoom(1));
    ASSERT_TRUE(ring.allocate(16, 8));
    EXPECT_EQ(ring.mask(), 15u);
    EXPECT_TRUE(ring.hasRoom(16));
    EXPECT_FALSE(ring.hasRoom(17));

    // A read of 8 bytes from offset 12 runs 4 bytes into the spare room;
    // they are moved to the ring's start.
    ring.setWriteOffset(12);
    ring.setReadOffset(12);
    for (uint8_t i = 0; i < 8; ++i) {
        ring.writePointer()[i] = static_cast<uint8_t>(0xA0 + i);
    }
    ring.commitRead(8);
    EXPECT_EQ(ring.writeOffset(), 4u);
    EXPECT_EQ(std::memcmp(ring.data(), "\xA4\xA5\xA6\xA7", 4), 0);
    ring.publish(8);
    EXPECT_EQ(ring.unparsed(), 8u);
    EXPECT_EQ(ring.receivedTotal(), 8u);
    EXPECT_TRUE(ring.hasRoom(8));
    EXPECT_FALSE(ring.hasRoom(9));

    // A pass that keeps 3 bytes consumes 5; the next starts where it ended,
    // at the stream position after the 5.
    RecordingPass pass;
    pass.keep = 3;
    EXPECT_EQ(ring.pass(std::ref(pass)), 5u);
    EXPECT_EQ(pass.seen, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
    EXPECT_EQ(pass.position, 0u);
    EXPECT_EQ(ring.unparsed(), 3u);
    EXPECT_EQ(ring.readOffset(), 1u);
    pass.keep = 0;
    EXPECT_EQ(ring.pass(std::ref(pass)), 3u);
    EXPECT_EQ(pass.seen, (std::vector<uint8_t>{0xA5, 0xA6, 0xA7}));
    EXPECT_EQ(pass.position, 5u);
    EXPECT_EQ(ring.unparsed(), 0u);

    // A pass that can do nothing consumes nothing.
    ring.publish(2);
    pass.ok = false;
    EXPECT_EQ(ring.pass(std::ref(pass)), 0u);
    EXPECT_EQ(ring.unparsed(), 2u);

    // New threads count the stream from 0 again.
    ring.resetTotals();
    EXPECT_EQ(ring.receivedTotal(), 0u);
    pass.ok = true;
    ring.pass(std::ref(pass));
    EXPECT_EQ(pass.position, 0u);

    ring.free();
    EXPECT_EQ(ring.data(), nullptr);
    EXPECT_EQ(ring.unparsed(), 0u);
    EXPECT_FALSE(ring.hasRoom(1));
}

TEST(TavuRawRing, BreakMarkNeedsRoomForAllOfIt)
{
    TavuRawRing ring;
    // No ring: no mark.
    ring.markBreak(4, 0x55);
    EXPECT_EQ(ring.unparsed(), 0u);

    ASSERT_TRUE(ring.allocate(16, 0));
    ring.setWriteOffset(14);
    ring.markBreak(4, 0x55);
    EXPECT_EQ(ring.writeOffset(), 2u);
    EXPECT_EQ(ring.unparsed(), 4u);
    EXPECT_EQ(ring.receivedTotal(), 4u);
    EXPECT_EQ(ring.data()[14], 0x55);
    EXPECT_EQ(ring.data()[15], 0x55);
    EXPECT_EQ(ring.data()[0], 0x55);
    EXPECT_EQ(ring.data()[1], 0x55);

    // 12 bytes of room left: a 13-byte mark is refused whole.
    ring.markBreak(13, 0x66);
    EXPECT_EQ(ring.writeOffset(), 2u);
    EXPECT_EQ(ring.unparsed(), 4u);
    ring.markBreak(12, 0x66);
    EXPECT_EQ(ring.unparsed(), 16u);
}

TEST(TavuRawRing, WaitsAnswerAtOnceWhenReadyOrStopped)
{
    TavuRawRing ring;
    ASSERT_TRUE(ring.allocate(16, 0));
    std::atomic<bool> stop{false};

    EXPECT_TRUE(ring.waitForRoom(16, 30s, stop));
    ring.setUnparsed(10);
    // A batch is there: at least the minimum and more than the leftover.
    ring.waitForBatch(10, 9, stop);

    stop = true;
    EXPECT_FALSE(ring.waitForRoom(7, 30s, stop));
    EXPECT_TRUE(ring.waitForRoom(6, 30s, stop));
    // Not enough bytes, or none new since the last pass: only stop ends it.
    ring.waitForBatch(11, 0, stop);
    ring.waitForBatch(1, 10, stop);
}

} // namespace

// Zeroed blocks: zeros from the start, an address that survives a move, and
// (where the block is mapped) no page brought in before it is written.

#include "pipeline/ZeroedBlock.h"

#include "support/ResidentPages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

using tavu_test::residentPages;

// Each size goes through one block from construction to two moves, so the zero check, the
// alignment check and the address check all look at the same memory.
TEST(ZeroedBlockTest, EverySizeReadsAsZerosAlignedAndKeepsItsAddressWhenMoved)
{
    // Just below the smallest mapped block, when blocks are mapped.
    const std::size_t belowMapped = ZeroedBlock::mappedMinimum() == static_cast<std::size_t>(-1)
        ? std::size_t(1000)
        : ZeroedBlock::mappedMinimum() - 1;
    // The sizes include the edges: 0 bytes must still give a non-null address, belowMapped is one
    // byte short of being mapped, and 16 * 1024 + 3 is no multiple of the alignment.
    for (const std::size_t bytes : {std::size_t(0), std::size_t(1), std::size_t(100), belowMapped,
             std::size_t(16 * 1024), std::size_t(16 * 1024 + 3), std::size_t(1 << 20)}) {
        ZeroedBlock block(bytes);
        ASSERT_NE(block.data(), nullptr) << bytes;
        EXPECT_EQ(block.size(), bytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % alignof(std::max_align_t), 0u)
            << bytes;
        const auto* bytesRead = static_cast<const unsigned char*>(block.data());
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            nonZero += bytesRead[i] != 0;
        }
        EXPECT_EQ(nonZero, 0u) << bytes;
        // Where mappedMinimum() is the largest size_t, no size in the list reaches it, so the same
        // comparison then expects false for each block.
        EXPECT_EQ(block.mapped(), bytes >= ZeroedBlock::mappedMinimum()) << bytes;

        void* const address = block.data();
        ZeroedBlock moved(std::move(block));
        EXPECT_EQ(moved.data(), address);
        EXPECT_EQ(moved.size(), bytes);
        EXPECT_EQ(block.data(), nullptr);
        // The target already holds 64 bytes of its own, so the assignment has to replace a block
        // and not just fill an empty one.
        ZeroedBlock assigned(64);
        assigned = std::move(moved);
        EXPECT_EQ(assigned.data(), address);
        EXPECT_EQ(moved.data(), nullptr);
    }
}

TEST(ZeroedBlockTest, AMappedBlockBringsInOnlyThePagesWritten)
{
    if (ZeroedBlock::mappedMinimum() == static_cast<std::size_t>(-1)) {
        GTEST_SKIP() << "blocks come from the heap in this build";
    }
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = 64 * page;
    ZeroedBlock block(bytes);
    ASSERT_TRUE(block.mapped());
    EXPECT_EQ(residentPages(block.data(), bytes), 0);

    auto* data = static_cast<unsigned char*>(block.data());
    // Offset 5 * page + 7 lies inside page 5, so one write may bring in one page; the second count
    // below, over that page alone, shows which one it was.
    data[5 * page + 7] = 42;
    EXPECT_EQ(residentPages(block.data(), bytes), 1);
    EXPECT_EQ(residentPages(data + 5 * page, page), 1);
    EXPECT_EQ(data[5 * page + 7], 42);
    // This read comes after the counts because touching page 6 may bring that page in too.
    EXPECT_EQ(data[6 * page], 0);
}

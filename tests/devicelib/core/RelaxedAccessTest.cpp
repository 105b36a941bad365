// The bulk copies into and out of shared rings: every value arrives at its
// place and nothing around the copied stretch changes, whatever the
// alignment of either side and the length (stretches shorter than a word,
// a head before the first aligned word, a tail after the last).
#include "devicelib/core/RelaxedAccess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

template <typename T> void checkEveryOffsetAndLength()
{
    constexpr std::size_t Room = 64;
    const T sentinel = T(-7);
    for (std::size_t sharedOffset = 0; sharedOffset < 8; ++sharedOffset) {
        for (std::size_t privateOffset = 0; privateOffset < 3; ++privateOffset) {
            for (std::size_t n = 0; n <= 21; ++n) {
                std::vector<T> source(Room, sentinel);
                for (std::size_t k = 0; k < n; ++k) {
                    source[privateOffset + k] = T(k * 3 + 1);
                }
                std::vector<T> shared(Room, sentinel);
                relaxedStoreAll(shared.data() + sharedOffset, source.data() + privateOffset, n);
                std::vector<T> back(Room, sentinel);
                relaxedLoadAll(back.data() + privateOffset, shared.data() + sharedOffset, n);
                for (std::size_t k = 0; k < Room; ++k) {
                    const bool inside = k >= sharedOffset && k < sharedOffset + n;
                    ASSERT_EQ(shared[k], inside ? T((k - sharedOffset) * 3 + 1) : sentinel)
                        << "stored: offset " << sharedOffset << ", length " << n << ", slot " << k;
                }
                ASSERT_EQ(back, source) << "loaded: offset " << sharedOffset << ", length " << n;
            }
        }
    }
}

TEST(RelaxedAccess, SixteenBitValuesCopyExactlyTheirStretch)
{
    checkEveryOffsetAndLength<int16_t>();
}

TEST(RelaxedAccess, DoublesCopyExactlyTheirStretch)
{
    checkEveryOffsetAndLength<double>();
}

} // namespace

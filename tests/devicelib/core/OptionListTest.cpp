/*
 * Checks how OptionList answers its readers about its entries, a default index and a selected
 * index. The readers copy into an argument and answer an error code, and the tests fill most of
 * those arguments with recognisable values first, so that a write by a failed read shows. An empty
 * list answers ErrorFeatureNotImplemented, while a bad index in a filled list answers
 * ErrorValueOutOfRange. The last test follows the count, which tracks the entries until setCount
 * gives another number.
 */
#include "devicelib/core/OptionList.h"

#include "devicelib/core/Measurement.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const Measurement_t Sentinel(-1.0, PrefixNone, "?");

bool same(const Measurement_t& a, const Measurement_t& b)
{
    return a.value == b.value && a.prefix == b.prefix && a.unit == b.unit;
}

OptionList<Measurement_t> threeRates()
{
    OptionList<Measurement_t> rates;
    rates.assign({Measurement_t(1.0, PrefixKilo, "Hz"), Measurement_t(5.0, PrefixKilo, "Hz"),
        Measurement_t(20.0, PrefixKilo, "Hz")});
    // Default 2 and selection 1 differ from each other and from 0, so a reader that mixes them up
    // or answers zero is caught.
    rates.setDefaultIdx(2);
    rates.select(1);
    return rates;
}

TEST(OptionList, AnEmptyListIsAMissingFeatureAndLeavesEveryOutputAlone)
{
    OptionList<Measurement_t> none;
    // Both indexes are set although there is no entry to point at. A reader that answered them
    // would write 3 or 2 over the 0xABCD used below.
    none.setDefaultIdx(3);
    none.select(2);

    std::vector<Measurement_t> all{Sentinel};
    uint16_t defaultIdx = 0xABCD;
    EXPECT_EQ(none.copyEntries(all), ErrorFeatureNotImplemented);
    EXPECT_EQ(none.copyEntries(all, defaultIdx), ErrorFeatureNotImplemented);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(same(all[0], Sentinel));
    EXPECT_EQ(defaultIdx, 0xABCD) << "the default index is not a list of its own";

    Measurement_t one = Sentinel;
    EXPECT_EQ(none.copyEntry(0, one), ErrorFeatureNotImplemented)
        << "an empty list answers the missing feature before the bad index";
    EXPECT_EQ(none.copySelected(one), ErrorFeatureNotImplemented);
    EXPECT_TRUE(same(one, Sentinel));

    uint32_t idx = 0xABCD;
    EXPECT_EQ(none.copySelectedIdx(idx), ErrorFeatureNotImplemented);
    EXPECT_EQ(idx, 0xABCDu) << "a selection in an empty list is not answered";
}

TEST(OptionList, CopiesTheListItsDefaultAndItsSelection)
{
    const OptionList<Measurement_t> rates = threeRates();

    std::vector<Measurement_t> all;
    uint16_t defaultIdx = 0;
    ASSERT_EQ(rates.copyEntries(all, defaultIdx), Success);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(same(all[2], Measurement_t(20.0, PrefixKilo, "Hz")));
    EXPECT_EQ(defaultIdx, 2);

    Measurement_t one = Sentinel;
    ASSERT_EQ(rates.copySelected(one), Success);
    EXPECT_TRUE(same(one, Measurement_t(5.0, PrefixKilo, "Hz")));
    uint32_t idx = 0;
    ASSERT_EQ(rates.copySelectedIdx(idx), Success);
    EXPECT_EQ(idx, 1u);
}

TEST(OptionList, AnIndexAtOrBeyondTheListIsOutOfRangeAndChangesNothing)
{
    OptionList<Measurement_t> rates = threeRates();

    Measurement_t one = Sentinel;
    ASSERT_EQ(rates.copyEntry(2, one), Success) << "the last entry";
    EXPECT_TRUE(same(one, Measurement_t(20.0, PrefixKilo, "Hz")));
    // The successful read overwrote one, so it gets the sentinel back before the failing reads.
    // With three entries, index 3 equals the size and is the first one refused.
    one = Sentinel;
    EXPECT_EQ(rates.copyEntry(3, one), ErrorValueOutOfRange);
    EXPECT_TRUE(same(one, Sentinel));

    // A selection past the entries: its entry is out of range, the index
    // itself is still answered as it stands.
    rates.select(3);
    EXPECT_EQ(rates.copySelected(one), ErrorValueOutOfRange);
    EXPECT_TRUE(same(one, Sentinel));
    uint32_t idx = 0;
    ASSERT_EQ(rates.copySelectedIdx(idx), Success);
    EXPECT_EQ(idx, 3u);
}

TEST(OptionList, TheCountFollowsTheEntriesUnlessAListOffersFewer)
{
    OptionList<RangedMeasurement_t> ranges;
    EXPECT_EQ(ranges.count(), 0u);
    ranges.assign({RangedMeasurement_t(-1.0, 1.0, 0.5, PrefixNano, "A")});
    EXPECT_EQ(ranges.count(), 1u);
    ranges.append(RangedMeasurement_t(-8.0, 8.0, 0.25, PrefixNano, "A"));
    EXPECT_EQ(ranges.count(), 2u);
    ranges.setEntry(0, RangedMeasurement_t(-2.0, 2.0, 0.5, PrefixNano, "A"));
    EXPECT_EQ(ranges.count(), 2u) << "replacing an entry keeps the count";
    EXPECT_EQ(ranges.entries()[0].max, 2.0);

    // A placeholder the list keeps but does not offer: the readers still
    // see it, the count says no option is offered.
    ranges.assign({RangedMeasurement_t(1.0, 1.0, 1.0, PrefixNone, "A")});
    // The entry stays in place and only the count drops to 0, so reading entry 0 below still
    // succeeds.
    ranges.setCount(0);
    EXPECT_EQ(ranges.count(), 0u);
    RangedMeasurement_t one;
    EXPECT_EQ(ranges.copyEntry(0, one), Success);
    // The count is 0 before and after this call, so it cannot tell a kept placeholder from an
    // empty list. copyEntry can: Success above, ErrorFeatureNotImplemented below.
    ranges.assign({});
    EXPECT_EQ(ranges.count(), 0u);
    EXPECT_EQ(ranges.copyEntry(0, one), ErrorFeatureNotImplemented);
}

} // namespace

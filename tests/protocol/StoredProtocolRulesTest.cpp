/*
 * Checks the rules for stored protocols: the colour of a protocol row, which trigger events are
 * selected under a limit, and whether a trigger list fits a device. The selection takes a number
 * of entries with the end marker included, whereas countTriggerEvents leaves the marker out. The
 * limit tests compare the two, so a change to how one counts has to be matched in the other.
 */
#include "protocol/StoredProtocolRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(StoredProtocolRules, RowColourFollowsValidityThenAnalysesAndTriggers)
{
    const RowColour red{255, 191, 191};
    const RowColour green{191, 255, 191};
    const RowColour yellow{255, 255, 191};
    struct Case {
        bool valid, inhibited, analysisValid, triggersWithin;
        RowColour colour;
    };
    // clang-format off
    const Case cases[] = {
        {true,  false, true,  true,  green},
        {true,  false, false, true,  yellow},
        {true,  false, true,  false, yellow},
        {false, false, true,  true,  red},
        {true,  true,  true,  true,  red},
        {false, true,  false, false, red},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Red outranks yellow: a valid but inhibited row expects red even with good analysis and
        // triggers, and an invalid one stays red whatever else fails.
        EXPECT_EQ(
            protocolRowColour(c.valid, c.inhibited, c.analysisValid, c.triggersWithin), c.colour);
    }
}

TEST(StoredProtocolRules, SelectionKeepsTheFirstEventsAndTheEndMarker)
{
    using Indexes = std::vector<std::size_t>;
    // The last of the 3 places goes to the final index, so 5 entries give 0, 1 and then 4.
    EXPECT_EQ(selectTriggerEvents(5, 3), (Indexes{0, 1, 4}));
    EXPECT_EQ(selectTriggerEvents(2, 1), (Indexes{1}));
    // A limit of zero or below still yields the last index; only an empty list selects nothing.
    EXPECT_EQ(selectTriggerEvents(2, 0), (Indexes{1}));
    EXPECT_EQ(selectTriggerEvents(2, -4), (Indexes{1}));
    EXPECT_EQ(selectTriggerEvents(5, 5), (Indexes{0, 1, 2, 3, 4}));
    EXPECT_EQ(selectTriggerEvents(1, 0), (Indexes{0}));
    EXPECT_EQ(selectTriggerEvents(0, 0), Indexes{});
}

TEST(StoredProtocolRules, TheLimitCountsEventsWithoutTheEndMarker)
{
    const DigitalTrigger marker;
    const DigitalTrigger a(0, true, 0.1);
    const DigitalTrigger b(1, false, 0.2);
    const std::vector<const DigitalTrigger*> none{&marker};
    const std::vector<const DigitalTrigger*> two{&a, &b, &marker};
    EXPECT_EQ(countTriggerEvents(two), 2u);
    EXPECT_EQ(countTriggerEvents(none), 0u);
    // A protocol without trigger events fits any device, also one that takes
    // none.
    EXPECT_TRUE(triggersWithinLimit(none, 0));
    // A list without even a marker also fits.
    EXPECT_TRUE(triggersWithinLimit({}, 0));
    EXPECT_FALSE(triggersWithinLimit(two, 0));
    // Two events fit when the device keeps all of them and the end marker:
    // exactly what the selection keeps.
    EXPECT_FALSE(triggersWithinLimit(two, 2));
    EXPECT_EQ(selectTriggerEvents(3, 2).size(), 2u);
    EXPECT_TRUE(triggersWithinLimit(two, 3));
    EXPECT_EQ(selectTriggerEvents(3, 3).size(), 3u);
}

TEST(StoredProtocolRules, TheEndMarkerIsTheDefaultTrigger)
{
    const DigitalTrigger marker;
    EXPECT_EQ(marker.outputIdx, 0);
    EXPECT_FALSE(marker.rising);
    EXPECT_EQ(marker.time, 0.0);
    EXPECT_TRUE(marker.endMarker);
    // Building a trigger from values makes it an ordinary event, not a marker.
    EXPECT_FALSE(DigitalTrigger(2, true, 0.5).endMarker);
}

} // namespace

// The FTDI range changes on their way without a device: which
// acknowledgement places a change among the received records, and which
// changes are never marked, on real range marks, a receive queue and a
// command channel.

#include "devicelib/ftdi/TravikRangeChanges.h"
#include "devicelib/core/RangeMarks.h"
#include "devicelib/ftdi/TravikCommandChannel.h"
#include "devicelib/ftdi/TravikMessageMap.h"
#include "devicelib/ftdi/TravikReceiveQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr RangeResolutions_t Before{1.0, 1.0};
constexpr RangeResolutions_t After{0.5, 4.0};

// The command channel's link: nothing goes out here.
class QuietLink final : public TravikCommandLink {
public:
    void stackOutgoingMessage(uint16_t, const std::vector<uint16_t>&, uint16_t) override { }
    bool loopsStarted() const override { return false; }
    bool stopRequested() const override { return false; }
    void wakeLinkLoops() override { }
    void commandGoesOut(bool, uint64_t) override { }
    void commandUnanswered(bool) override { }
};

class TravikRangeChangesTest : public ::testing::Test {
protected:
    void SetUp() override { marks.reset(Before.voltage, Before.current); }

    // The marks placed so far, delivered at row 100 and taken.
    std::vector<RangeMark_t> takeAll()
    {
        marks.deliverAt(RangeMarks::None - 1, 100);
        std::vector<RangeMark_t> taken;
        RangeMark_t mark;
        while (marks.take(RangeMarks::None, mark)) {
            taken.push_back(mark);
        }
        return taken;
    }

    // The steps as the command channel runs them, under its lock, with the
    // acknowledgements it counted.
    void ack(uint64_t nextRecord) { changes.acknowledgedLocked(++acks, nextRecord); }
    void announce(bool carries) { changes.announceLocked(carries, acks); }
    void markNow(const RangeResolutions_t& to, uint64_t nextRecord)
    {
        changes.markNowLocked(to, acks, nextRecord);
    }

    RangeMarks marks;
    int32_t loopStatus = 2;
    TravikReceiveQueue queue{loopStatus};
    QuietLink link;
    TravikMessageMap ackRequired;
    const uint16_t maxPayloadWords = 8;
    TravikCommandChannel channel{link, ackRequired, maxPayloadWords, 8};
    TravikRangeChanges changes{marks, queue, channel};
    uint64_t acks = 0;
};

TEST_F(TravikRangeChangesTest, TheFirstAcknowledgementAfterTheAnnouncementPlacesTheChange)
{
    // Acknowledgements of earlier commands, with no change on its way.
    ack(3);
    ack(4);
    EXPECT_EQ(marks.nextDataPosition(), RangeMarks::None);

    changes.stage(true, After);
    announce(true);
    EXPECT_EQ(marks.nextStreamPosition(), 3u) << "the third acknowledgement is the command's";
    ack(10);
    EXPECT_EQ(marks.nextStreamPosition(), RangeMarks::None);
    EXPECT_EQ(marks.nextDataPosition(), 10u) << "from the next record queued";
    EXPECT_TRUE(changes.unstage()) << "its acknowledgement marked it";

    const std::vector<RangeMark_t> taken = takeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].row, 100u);
    EXPECT_EQ(taken[0].voltageResolution, After.voltage);
    EXPECT_EQ(taken[0].currentResolution, After.current);

    // The next acknowledgement places nothing more.
    ack(11);
    EXPECT_EQ(marks.nextDataPosition(), RangeMarks::None);
}

TEST_F(TravikRangeChangesTest, OnlyTheStagedChangeOfTheCommandThatCarriesItIsAnnounced)
{
    struct Case {
        const char* name;
        bool staged;
        bool changesResolutions;
        bool carries;
    };
    const Case cases[] = {
        {"nothing staged", false, false, true},
        {"a range of the same resolutions", true, false, true},
        {"a piece that does not complete the switch words", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.staged) {
            changes.stage(c.changesResolutions, After);
        }
        announce(c.carries);
        EXPECT_EQ(marks.nextStreamPosition(), RangeMarks::None);
        ack(5);
        EXPECT_EQ(marks.nextDataPosition(), RangeMarks::None);
        EXPECT_FALSE(changes.unstage());
    }

    // Once unstaged, the change is no longer announced.
    changes.stage(true, After);
    EXPECT_FALSE(changes.unstage());
    announce(true);
    EXPECT_EQ(marks.nextStreamPosition(), RangeMarks::None);
}

TEST_F(TravikRangeChangesTest, AChangeIsAnnouncedOnceAndWithdrawnWhenNoAcknowledgementCame)
{
    changes.stage(true, After);
    announce(true);
    announce(true);
    // Another command's failure takes nothing back.
    changes.withdrawLocked(false);
    EXPECT_EQ(marks.nextStreamPosition(), 1u);
    ack(7);
    EXPECT_EQ(takeAll().size(), 1u) << "one mark however often it was announced";
    EXPECT_TRUE(changes.unstage());

    changes.stage(true, Before);
    announce(true);
    changes.withdrawLocked(true);
    EXPECT_EQ(marks.nextStreamPosition(), RangeMarks::None);
    ack(8);
    EXPECT_EQ(marks.nextDataPosition(), RangeMarks::None);
    EXPECT_FALSE(changes.unstage()) << "the setter learns that nothing marks it";

    // Withdrawn, it can be announced again by the next try.
    changes.stage(true, Before);
    announce(true);
    changes.withdrawLocked(true);
    changes.withdrawLocked(true);
    announce(true);
    EXPECT_EQ(marks.nextStreamPosition(), 3u);
}

TEST_F(TravikRangeChangesTest, AChangeMarkedNowAppliesFromTheNextRecordQueued)
{
    ack(2);
    markNow(After, 42);
    EXPECT_EQ(marks.nextStreamPosition(), RangeMarks::None) << "no acknowledgement awaited";
    EXPECT_EQ(marks.nextDataPosition(), 42u);
    const std::vector<RangeMark_t> taken = takeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].currentResolution, After.current);
}

TEST_F(TravikRangeChangesTest, AChangeIsAnnouncedAtTheChannelsCountAfterARestart)
{
    ack(1);
    ack(2);
    ack(3);
    // The command channel counts from 0 again.
    acks = 0;
    changes.stage(true, After);
    announce(true);
    EXPECT_EQ(marks.nextStreamPosition(), 1u);
    ack(4);
    EXPECT_EQ(marks.nextDataPosition(), 4u);
}

TEST_F(TravikRangeChangesTest, TheReceiveLoopsStepsPlaceAChangeAtTheQueuesNextRecord)
{
    // Six records queued so far: the next one is number 6.
    queue.setQueued(6);
    changes.stage(true, After);
    channel.atAckCount([&](uint64_t counted) { changes.announceLocked(true, counted); });
    EXPECT_EQ(marks.nextStreamPosition(), 1u);

    // The acknowledgement is counted by the channel and ends the wait.
    changes.acknowledged();
    EXPECT_TRUE(channel.ackReceived());
    EXPECT_EQ(marks.nextStreamPosition(), RangeMarks::None);
    EXPECT_EQ(marks.nextDataPosition(), 6u);
    EXPECT_TRUE(changes.unstage());
    EXPECT_EQ(takeAll().size(), 1u);

    // A change marked now, after two acknowledgements and with nine records
    // queued, awaits none.
    changes.acknowledged();
    queue.setQueued(9);
    changes.markNow(Before);
    EXPECT_EQ(marks.nextStreamPosition(), RangeMarks::None);
    EXPECT_EQ(marks.nextDataPosition(), 9u);
    const std::vector<RangeMark_t> taken = takeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].voltageResolution, Before.voltage);
}

} // namespace

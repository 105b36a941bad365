// The FTDI command channel without a device: the pieces a command goes out
// in, the tries and waits of an acknowledged one on the manual clock, and
// the acknowledgement state the receive loop shares with it.

#include "devicelib/ftdi/TravikCommandChannel.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Words = std::vector<uint16_t>;
using std::chrono::milliseconds;

constexpr uint16_t Acknowledged = TravikOpRegisters;
constexpr uint16_t NotAcknowledged = TravikOpFwReset;
constexpr uint16_t FrameWords = 16;

// Records what the channel asks of the device; onStack runs after each
// message is stacked (the channel's lock is not held then).
class Link final : public TravikCommandLink {
public:
    struct Stacked {
        uint16_t opcode;
        Words words;
    };
    std::vector<Stacked> stacked;
    std::vector<std::string> hooks;
    bool started = true;
    bool stopping = false;
    int loopWakes = 0;
    std::function<void()> onStack;

    void stackOutgoingMessage(
        uint16_t opcode, const std::vector<uint16_t>& words, uint16_t length) override
    {
        stacked.push_back({opcode, Words(words.begin(), words.begin() + length)});
        if (onStack) {
            onStack();
        }
    }
    bool loopsStarted() const override { return started; }
    bool stopRequested() const override { return stopping; }
    void wakeLinkLoops() override { ++loopWakes; }
    void commandGoesOut(bool carriesRangeChange, uint64_t acksNum) override
    {
        hooks.push_back(
            "out " + std::to_string(carriesRangeChange) + " " + std::to_string(acksNum));
    }
    void commandUnanswered(bool carriesRangeChange) override
    {
        hooks.push_back("unanswered " + std::to_string(carriesRangeChange));
    }
};

struct Channel {
    Link link;
    TravikMessageMap ackRequired{{Acknowledged, true}, {TravikOpSwitchWords, true},
        {TravikOpPing, true}, {NotAcknowledged, false}};
    uint16_t maxPayloadWords = 3;
    TravikCommandChannel channel{link, ackRequired, maxPayloadWords, FrameWords};

    // Acknowledges each message stacked from the n-th on (1: the first).
    void acknowledgeFrom(std::size_t n)
    {
        link.onStack = [this, n] {
            if (link.stacked.size() >= n) {
                channel.acknowledge([](uint64_t) {});
            }
        };
    }
};

std::vector<std::size_t> pieceSizes(const Link& link)
{
    std::vector<std::size_t> sizes;
    for (const Link::Stacked& s : link.stacked) {
        sizes.push_back(s.words.size());
    }
    return sizes;
}

TEST(TravikCommandChannel, SplitsAPayloadIntoPiecesOfTheModelsLength)
{
    struct Case {
        const char* what;
        uint16_t maxPayloadWords;
        uint16_t dataLen;
        std::vector<std::size_t> pieces;
    };
    // clang-format off
    const Case cases[] = {
        {"longer than a piece",         3, 7, {3, 3, 1}},
        {"an exact number of pieces",   3, 6, {3, 3}},
        {"within one piece",            3, 2, {2}},
        {"empty",                       3, 0, {0}},
        {"a model maximum of 0",        0, 3, {1, 1, 1}},
        {"beyond one frame",          100, 20, {16, 4}},
    };
    // clang-format on
    const Words payload{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Channel ch;
        ch.maxPayloadWords = c.maxPayloadWords;
        EXPECT_EQ(ch.channel.send(NotAcknowledged, payload, c.dataLen), Success);
        EXPECT_EQ(pieceSizes(ch.link), c.pieces);
        // The pieces are the first dataLen words in order, under one opcode.
        Words joined;
        for (const Link::Stacked& s : ch.link.stacked) {
            EXPECT_EQ(s.opcode, NotAcknowledged);
            joined.insert(joined.end(), s.words.begin(), s.words.end());
        }
        EXPECT_EQ(joined, Words(payload.begin(), payload.begin() + c.dataLen));
        EXPECT_TRUE(ch.link.hooks.empty());
    }
}

TEST(TravikCommandChannel, RefusesALengthBeyondThePayloadWithNothingSent)
{
    Channel ch;
    EXPECT_EQ(ch.channel.send(Acknowledged, Words{1, 2}, 3), ErrorValueOutOfRange);
    EXPECT_TRUE(ch.link.stacked.empty());
    EXPECT_TRUE(ch.link.hooks.empty());
    EXPECT_EQ(ch.channel.waitingAcksNum(), 0);
}

TEST(TravikCommandChannel, AcknowledgedPiecesEndTheirWaitAtTheAcknowledgement)
{
    ScopedManualClock clock;
    Channel ch;
    ch.acknowledgeFrom(1);
    ErrorCodes_t result = ErrorUnknown;
    const Clock::duration elapsed = clock->runDriven([&] {
        result = ch.channel.send(Acknowledged, Words{1, 2, 3, 4, 5}, 5);
    });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(elapsed, Clock::duration::zero());
    // One try per piece; only the last piece of switch words carries a
    // range change, and these are register writes.
    EXPECT_EQ(pieceSizes(ch.link), (std::vector<std::size_t>{3, 2}));
    EXPECT_EQ(ch.link.hooks, (std::vector<std::string>{"out 0 0", "out 0 1"}));
    EXPECT_EQ(ch.channel.waitingAcksNum(), 0);
    EXPECT_TRUE(ch.channel.ackReceived());
}

TEST(TravikCommandChannel, AnUnansweredCommandIsTriedFiveTimesAndFails)
{
    ScopedManualClock clock;
    Channel ch;
    ErrorCodes_t result = Success;
    const Clock::duration elapsed = clock->runDriven([&] {
        result = ch.channel.send(TravikOpSwitchWords, Words{7, 8}, 2);
    });
    EXPECT_EQ(result, ErrorSendMessageFailed);
    EXPECT_EQ(ch.link.stacked.size(), static_cast<std::size_t>(TravikCommandChannel::AckTries));
    EXPECT_EQ(elapsed, TravikCommandChannel::AckTries * TravikCommandChannel::AckWindow);
    // The range change the switch words carry is announced once and
    // withdrawn once.
    EXPECT_EQ(ch.link.hooks, (std::vector<std::string>{"out 1 0", "unanswered 1"}));
    EXPECT_EQ(ch.channel.waitingAcksNum(), 0);

    // A ping that nobody answers fails as a ping.
    ch.link.stacked.clear();
    clock->runDriven([&] { result = ch.channel.ping(); });
    EXPECT_EQ(result, ErrorDevicePingFailed);
    ASSERT_FALSE(ch.link.stacked.empty());
    EXPECT_EQ(ch.link.stacked[0].opcode, TravikOpPing);
}

TEST(TravikCommandChannel, AnAnswerToALaterTryEndsTheCommand)
{
    ScopedManualClock clock;
    Channel ch;
    ch.acknowledgeFrom(3);
    ErrorCodes_t result = ErrorUnknown;
    const Clock::duration elapsed
        = clock->runDriven([&] { result = ch.channel.send(Acknowledged, Words{1}, 1); });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(ch.link.stacked.size(), 3u);
    EXPECT_EQ(elapsed, 2 * TravikCommandChannel::AckWindow);
    EXPECT_EQ(ch.link.hooks, (std::vector<std::string>{"out 0 0"}));
}

TEST(TravikCommandChannel, BeforeTheLoopsRunACommandIsOnlyQueued)
{
    Channel ch;
    ch.link.started = false;
    // A piece that would wait forever returns at once.
    EXPECT_EQ(ch.channel.send(Acknowledged, Words{1, 2, 3, 4}, 4), Success);
    EXPECT_EQ(pieceSizes(ch.link), (std::vector<std::size_t>{3, 1}));
    EXPECT_TRUE(ch.link.hooks.empty());
    EXPECT_EQ(ch.channel.waitingAcksNum(), 0);
    EXPECT_EQ(ch.link.loopWakes, 0);

    // Once the connection stops, each wait that ends wakes the loops, which
    // keep running only while a command waits.
    ch.link.stopping = true;
    EXPECT_EQ(ch.channel.send(Acknowledged, Words{1}, 1), Success);
    EXPECT_EQ(ch.link.loopWakes, 1);
    EXPECT_EQ(ch.channel.send(NotAcknowledged, Words{1}, 1), Success);
    EXPECT_EQ(ch.link.loopWakes, 1);
}

TEST(TravikCommandChannel, CountsTheAcknowledgementsUntilRestarted)
{
    Channel ch;
    std::vector<uint64_t> placed;
    for (int i = 0; i < 3; ++i) {
        ch.channel.acknowledge([&](uint64_t n) { placed.push_back(n); });
    }
    EXPECT_EQ(placed, (std::vector<uint64_t>{1, 2, 3}));
    uint64_t counted = 0;
    ch.channel.atAckCount([&](uint64_t n) { counted = n; });
    EXPECT_EQ(counted, 3u);

    ch.channel.restartAckCount();
    ch.channel.atAckCount([&](uint64_t n) { counted = n; });
    EXPECT_EQ(counted, 0u);
    ch.channel.acknowledge([&](uint64_t n) { placed.push_back(n); });
    EXPECT_EQ(placed.back(), 1u);
}

TEST(TravikCommandChannel, AcknowledgesAndRefusesReceivedMessagesAtOnce)
{
    Channel ch;
    ch.link.started = false;
    ch.channel.sendAck(0x1234);
    ch.channel.sendNack(0x0042);
    ASSERT_EQ(ch.link.stacked.size(), 2u);
    EXPECT_EQ(ch.link.stacked[0].opcode, TravikOpAck);
    EXPECT_EQ(ch.link.stacked[0].words, Words{0x1234});
    EXPECT_EQ(ch.link.stacked[1].opcode, TravikOpNack);
    EXPECT_EQ(ch.link.stacked[1].words, Words{0x0042});
    EXPECT_EQ(ch.channel.waitingAcksNum(), 0);
}

} // namespace

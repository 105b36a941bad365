// The FTDI family's device core without a link: its message maps, feature
// queries, buffers and teardown, and how sendCommand cuts and queues
// messages before the threads run.

#include "devicelib/ftdi/TestFtdiModel.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifierModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using tavu_test::TestFtdiModel;

// The opcodes a command waits an acknowledgement for are exactly those the
// amplifier acknowledges (as the simulated amplifier's own description
// lists them): any other would fail after its five tries. A received code
// names one entry in either of its forms.
TEST(TravikDevice, CommandsWaitOnlyForTheAcknowledgementsTheAmplifierSends)
{
    TestFtdiModel device("FTMAPS01");
    const std::vector<uint16_t> acknowledged
        = sim::SimulatedFtdiAmplifierModel::defaultAcknowledgedOpcodes();
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const bool expected
            = std::find(acknowledged.begin(), acknowledged.end(), code) != acknowledged.end();
        ASSERT_EQ(device.txAckRequired.at(static_cast<uint16_t>(code)), expected)
            << std::hex << code;
    }

    // Either form of a code names the same entry.
    EXPECT_EQ(device.setRxMessageTypeEnabled(0x1401, false), Success);
    EXPECT_FALSE(device.rxMsgTypeEnabled.at(0x9401));
    EXPECT_EQ(device.setRxMessageTypeEnabled(0x9405, true), Success);
    EXPECT_TRUE(device.rxMsgTypeEnabled.at(0x9405));
}

TEST(TravikDevice, CompensationFeaturesFollowTheImplementedEntries)
{
    struct Query {
        ErrorCodes_t (TestFtdiModel::*query)();
        std::size_t entry;
    };
    const Query queries[]
        = {{&TestFtdiModel::hasCompensationType0, 0}, {&TestFtdiModel::hasCompensationType6, 1},
            {&TestFtdiModel::hasCompensationType1, 2}, {&TestFtdiModel::hasCompensationType2, 3},
            {&TestFtdiModel::hasCompensationType3, 4}, {&TestFtdiModel::hasCompensationType4, 5},
            {&TestFtdiModel::hasCompensationType5, 6}, {&TestFtdiModel::hasCompensationType7, 7}};
    for (const Query& q : queries) {
        TestFtdiModel device("FTCOMP01");
        EXPECT_EQ((device.*q.query)(), ErrorFeatureNotImplemented);
        device.setCompensationImplemented(q.entry);
        EXPECT_EQ((device.*q.query)(), Success) << "entry " << q.entry;
        // Only its own entry answers.
        for (const Query& other : queries) {
            if (other.entry != q.entry) {
                EXPECT_EQ((device.*other.query)(), ErrorFeatureNotImplemented);
            }
        }
    }
}

TEST(TravikDevice, DeinitializeRunsTwiceAndBeforeAnythingExists)
{
    TestFtdiModel fresh("FTDEIN01");
    fresh.deinitialize();
    fresh.deinitialize();
    EXPECT_FALSE(fresh.threadsStarted);
    // Commands without buffers go nowhere and harm nothing.
    EXPECT_EQ(fresh.sendCommand(TravikOpSamplingRate, {1}, 1), Success);

    TestFtdiModel allocated("FTDEIN02");
    ASSERT_EQ(allocated.allocateBuffers(), Success);
    EXPECT_EQ(allocated.sendCommand(TravikOpFwReset, {}, 0), Success);
    EXPECT_EQ(allocated.stackedMessages(), 1u);
    allocated.deinitialize();
    EXPECT_FALSE(allocated.txQueue.allocated());
    EXPECT_EQ(allocated.rxQueue.words(), nullptr);
    allocated.deinitialize();
}

class TravikDeviceQueue : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(device.allocateBuffers(), Success); }

    // The payload sizes of the stacked messages, all of one opcode.
    std::vector<std::size_t> stackedSizes(uint16_t opcode)
    {
        std::vector<std::size_t> sizes;
        for (uint32_t i = 0; i < device.stackedMessages(); ++i) {
            EXPECT_EQ(device.txQueue.at(i).opcode, opcode);
            sizes.push_back(device.stackedWords(i).size());
        }
        return sizes;
    }

    TestFtdiModel device{"FTQUEU01"};
};

TEST_F(TravikDeviceQueue, LongPayloadsAreCutIntoPiecesOfTheModelsLargest)
{
    struct Case {
        uint16_t maxWords;
        uint16_t words;
        std::vector<std::size_t> pieces;
    };
    const Case cases[] = {
        {26, 26, {26}},
        {26, 27, {26, 1}},
        {1, 5, {1, 1, 1, 1, 1}},
        {26, 0, {0}},
        {4, 10, {4, 4, 2}},
    };
    for (const Case& c : cases) {
        SetUp();
        device.maxTxPayloadWords = c.maxWords;
        std::vector<uint16_t> payload(c.words);
        for (uint16_t i = 0; i < c.words; ++i) {
            payload[i] = static_cast<uint16_t>(100 + i);
        }
        // Acknowledged opcodes are only queued while the threads do not run.
        EXPECT_EQ(device.sendCommand(TravikOpSwitchWords, payload, c.words), Success);
        EXPECT_EQ(stackedSizes(TravikOpSwitchWords), c.pieces)
            << c.words << " words, at most " << c.maxWords;
        // The pieces keep the words in order, and every one has its own id.
        std::vector<uint16_t> joined;
        for (uint32_t i = 0; i < device.stackedMessages(); ++i) {
            const std::vector<uint16_t> w = device.stackedWords(i);
            joined.insert(joined.end(), w.begin(), w.end());
            EXPECT_EQ(device.txQueue.at(i).msgId, i);
        }
        EXPECT_EQ(joined, payload);
        EXPECT_EQ(device.waitingAcksNum(), 0);
        device.deinitialize();
        device.setNextTxMsgId(0);
    }
}

TEST_F(TravikDeviceQueue, ALengthBeyondThePayloadSendsNothing)
{
    EXPECT_EQ(device.sendCommand(TravikOpRegisters, {1, 2}, 3), ErrorValueOutOfRange);
    EXPECT_EQ(device.stackedMessages(), 0u);
    // Only the words dataLen names go out.
    EXPECT_EQ(device.sendCommand(TravikOpRegisters, {1, 2, 3}, 2), Success);
    EXPECT_EQ(device.stackedWords(0), (std::vector<uint16_t>{1, 2}));
}

} // namespace

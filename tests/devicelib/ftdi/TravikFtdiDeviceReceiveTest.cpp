// What the receive side of the FTDI transport does with the frames it finds:
// the receive queue and its data ring, acknowledgements, nacks, pings and
// data-loss records. The bytes are put into the device's byte ring by hand
// and parsed without the threads.

#include "devicelib/ftdi/TestFtdiModel.h"
#include "devicelib/ftdi/wire/TravikFrame.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using tavu_test::TestFtdiModel;

Bytes frameBytes(uint16_t msgId, uint16_t opcode, const std::vector<uint16_t>& payload)
{
    return TravikFrameBuilder::build(msgId, opcode, payload);
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A queued record: code, message id and payload words.
struct Queued {
    uint16_t code;
    uint16_t msgId;
    std::vector<uint16_t> words;
    bool operator==(const Queued& o) const
    {
        return code == o.code && msgId == o.msgId && words == o.words;
    }
};

std::ostream& operator<<(std::ostream& os, const Queued& q)
{
    os << std::hex << q.code << std::dec << " id " << q.msgId << " [";
    for (uint16_t w : q.words) {
        os << ' ' << w;
    }
    return os << " ]";
}

class TravikFtdiReceive : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = std::make_unique<TestFtdiModel>("FTRECV01");
        ASSERT_EQ(device->allocateBuffers(), Success);
        link = std::make_unique<TestFtdiModel::RxLinkState_t>(device->newRxLinkState());
    }

    // Puts the bytes into the ring in pieces of `piece` bytes, parsing after
    // each.
    void feed(const Bytes& bytes, std::size_t piece = 0)
    {
        if (piece == 0) {
            piece = bytes.size();
        }
        for (std::size_t done = 0; done < bytes.size(); done += piece) {
            const std::size_t n = std::min(piece, bytes.size() - done);
            device->appendRawBytes(*link, bytes.data() + done, static_cast<uint32_t>(n));
            device->parseReceivedBytes(*link);
        }
    }

    std::vector<Queued> queued()
    {
        std::vector<Queued> out;
        for (uint32_t i = 0; i < device->queuedMessages(); ++i) {
            out.push_back({device->rxQueue.records()[i].msgTypeId,
                device->rxQueue.records()[i].msgId, device->queuedWords(i)});
        }
        return out;
    }
    // The messages the receive side stacked for sending: opcode and payload.
    std::vector<std::pair<uint16_t, std::vector<uint16_t>>> stacked()
    {
        std::vector<std::pair<uint16_t, std::vector<uint16_t>>> out;
        for (uint32_t i = 0; i < device->stackedMessages(); ++i) {
            out.emplace_back(device->txQueue.at(i).opcode, device->stackedWords(i));
        }
        return out;
    }

    std::unique_ptr<TestFtdiModel> device;
    std::unique_ptr<TestFtdiModel::RxLinkState_t> link;
};

TEST_F(TravikFtdiReceive, QueuesTheEnabledMessagesWithTheirWords)
{
    // A count word beyond the words before it makes the frame corrupt.
    const Bytes overCounted = frameBytes(3, TravikRxData, {7, 0, 1, 4});

    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Queued> expected;
    };
    const Case cases[] = {
        // The counter, two samples of two channels, the count word.
        {"a data frame delivers the words its count word names",
            frameBytes(1, TravikRxData, {7, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8}),
            {{TravikRxData, 1, {7, 0, 1, 2, 3, 4, 5, 6}}}},
        // It is consumed whole, like every good frame: searching its
        // payload and CRC again for a sync pair would count those bytes of
        // a good frame as lost and report a loss that never happened.
        {"a two-word data frame delivers nothing and reports no loss",
            frameBytes(1, TravikRxHeader, {1, 2, 3, 4}) + frameBytes(2, TravikRxData, {0, 0})
                + frameBytes(3, TravikRxTail, {5}),
            {{TravikRxHeader, 1, {1, 2, 3, 4}}, {TravikRxTail, 3, {5}}}},
        // One loss for the frame, one per byte of it after the sync pair.
        {"an over-counted data frame is lost",
            frameBytes(1, TravikRxTail, {5}) + overCounted + frameBytes(2, TravikRxTail, {6}),
            {{TravikRxTail, 1, {5}}, {TravikRxDataLoss, 0, {19, 0}}, {TravikRxTail, 2, {6}}}},
        // A disabled code takes room in the ring but gets no record.
        {"a disabled code", frameBytes(1, 0x9555, {1, 2, 3}) + frameBytes(2, TravikRxTail, {6}),
            {{TravikRxTail, 2, {6}}}},
        // Acknowledgements, nacks and pings are not queued, and no loss is
        // reported after them.
        {"link messages are not queued",
            frameBytes(1, TravikRxAck, {4}) + frameBytes(2, TravikRxNack, {4})
                + frameBytes(3, TravikRxPing, {}) + frameBytes(4, TravikRxTail, {6}),
            {{TravikRxTail, 4, {6}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t piece : {std::size_t(0), std::size_t(1)}) {
            SetUp();
            device->rxMsgTypeEnabled.set(TravikRxDataLoss, true);
            feed(c.stream, piece);
            EXPECT_EQ(queued(), c.expected);
        }
    }
    // The disabled code's three words came before the tail's.
    SetUp();
    feed(frameBytes(1, 0x9555, {1, 2, 3}) + frameBytes(2, TravikRxTail, {6}));
    EXPECT_EQ(device->rxQueue.records()[0].startDataPtr, 3u);
}

TEST_F(TravikFtdiReceive, AnswersWhatTheMapsAskAndEndsTheAcknowledgementWait)
{
    // A tail needs an acknowledgement, a ping is always answered, a header
    // is not; a damaged tail gets a nack, a damaged data frame nothing.
    Bytes damagedTail = frameBytes(11, TravikRxTail, {1});
    damagedTail.back() ^= 0x01;
    Bytes damagedData = frameBytes(12, TravikRxData, {0, 0, 0});
    damagedData.back() ^= 0x01;
    feed(frameBytes(9, TravikRxTail, {1}) + frameBytes(10, TravikRxPing, {})
        + frameBytes(13, TravikRxHeader, {1, 2, 3, 4}) + damagedTail + damagedData);
    const std::vector<std::pair<uint16_t, std::vector<uint16_t>>> expected{
        {TravikOpAck, {9}}, {TravikOpAck, {10}}, {TravikOpNack, {11}}};
    EXPECT_EQ(stacked(), expected);

    EXPECT_FALSE(device->ackFlag());
    feed(frameBytes(14, TravikRxAck, {123}));
    EXPECT_TRUE(device->ackFlag());
}

TEST_F(TravikFtdiReceive, ReportsLostBytesOnlyWhenEnabledAndNeverBeforeTheFirstFrame)
{
    const Bytes garbage{0x01, 0x02, 0xA5, 0x03};
    feed(garbage + frameBytes(1, TravikRxTail, {5}) + garbage + frameBytes(2, TravikRxTail, {6}));
    EXPECT_EQ(queued(), (std::vector<Queued>{{TravikRxTail, 1, {5}}, {TravikRxTail, 2, {6}}}));

    SetUp();
    EXPECT_EQ(device->setRxMessageTypeEnabled(0x1405, true), Success);
    feed(garbage + frameBytes(1, TravikRxTail, {5}) + garbage + frameBytes(2, TravikRxTail, {6})
        + frameBytes(3, TravikRxTail, {7}));
    EXPECT_EQ(queued(),
        (std::vector<Queued>{{TravikRxTail, 1, {5}}, {TravikRxDataLoss, 0, {4, 0}},
            {TravikRxTail, 2, {6}}, {TravikRxTail, 3, {7}}}));
}

TEST_F(TravikFtdiReceive, FramesAndWordsWrapAroundTheRings)
{
    // The byte ring's end falls inside the frame, the data ring's end
    // inside its words.
    const uint32_t nearByteEnd = TestFtdiModel::RxRawBufferSize - 9;
    link->readPos = nearByteEnd;
    link->writePos = nearByteEnd;
    link->dataPos = TestFtdiModel::RxDataBufferSize - 2;
    link->queueWriteIdx = 0xFFFF;
    feed(frameBytes(1, TravikRxHeader, {0x1111, 0x2222, 0x3333, 0x4444}));
    ASSERT_EQ(device->queuedMessages(), 1u);
    const RxMsgRecord& r = device->rxQueue.records()[0xFFFF];
    EXPECT_EQ(r.msgTypeId, TravikRxHeader);
    EXPECT_EQ(r.startDataPtr, TestFtdiModel::RxDataBufferSize - 2);
    EXPECT_EQ(device->rxQueue.words()[TestFtdiModel::RxDataBufferSize - 1], 0x2222);
    EXPECT_EQ(device->rxQueue.words()[0], 0x3333);
    EXPECT_EQ(device->rxQueue.words()[1], 0x4444);
    // The word after the ring mirrors word 0.
    EXPECT_EQ(device->rxQueue.words()[TestFtdiModel::RxDataBufferSize], 0x3333);
    EXPECT_EQ(link->queueWriteIdx, 0u);
    EXPECT_EQ(link->dataPos, 2u);
}

// Random bytes among good frames, split at random: every good frame reaches
// the queue with its words.
TEST_F(TravikFtdiReceive, RandomStreamsQueueEveryGoodFrame)
{
    std::mt19937 random(99);
    Bytes stream;
    std::vector<Queued> expected;
    for (uint16_t id = 0; id < 300; ++id) {
        for (uint32_t i = random() % 30; i > 0; --i) {
            stream.push_back(static_cast<uint8_t>(random()));
        }
        std::vector<uint16_t> words(1 + random() % 20);
        for (uint16_t& w : words) {
            w = static_cast<uint16_t>(random());
        }
        stream = stream + frameBytes(id, TravikRxHeader, words);
        expected.push_back({TravikRxHeader, id, words});
    }
    for (std::size_t done = 0; done < stream.size();) {
        const std::size_t n = std::min<std::size_t>(1 + random() % 64, stream.size() - done);
        feed(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(done),
            stream.begin() + static_cast<std::ptrdiff_t>(done + n)));
        done += n;
    }
    EXPECT_EQ(queued(), expected);
}

} // namespace

// The framing tables and the received type filter of an FPGA-board device
// on their own.
#include "devicelib/fpga/TavuRxFraming.h"
#include "devicelib/core/MsgTypeId.h"

#include <gtest/gtest.h>

namespace {

TEST(TavuRxFraming, TypeBitsIgnoreBit15AndLeaveTheirNeighbours)
{
    TavuRxFraming framing;
    EXPECT_TRUE(framing.typeEnabled(MsgTypeIdAcquisitionHeader));
    EXPECT_TRUE(framing.typeEnabled(MsgTypeIdAcquisitionData));
    EXPECT_TRUE(framing.typeEnabled(0x8803));
    EXPECT_FALSE(framing.typeEnabled(0x9A01));

    EXPECT_EQ(framing.setTypeEnabled(0x1A01, true), Success);
    EXPECT_TRUE(framing.typeEnabled(0x9A01));
    EXPECT_TRUE(rxTypeEnabled(framing.enabledTypes(), 0x1A01));
    // The bits around it, in the same word and across a word's edge.
    EXPECT_FALSE(framing.typeEnabled(0x9A00));
    EXPECT_FALSE(framing.typeEnabled(0x9A02));
    EXPECT_EQ(framing.setTypeEnabled(0x97BF, true), Success);
    EXPECT_FALSE(framing.typeEnabled(0x97C0));
    EXPECT_FALSE(framing.typeEnabled(0x97BE));

    EXPECT_EQ(framing.setTypeEnabled(0x9A01, false), Success);
    EXPECT_FALSE(framing.typeEnabled(0x1A01));
    EXPECT_TRUE(framing.typeEnabled(0x97BF));
    // Clearing a type leaves the defaults in its word.
    EXPECT_EQ(framing.setTypeEnabled(MsgTypeIdAcquisitionData, false), Success);
    EXPECT_TRUE(framing.typeEnabled(MsgTypeIdAcquisitionHeader));
    EXPECT_TRUE(framing.typeEnabled(MsgTypeIdAcquisitionTail));
}

TEST(TavuRxFraming, FormatCarriesTheTablesAndTakesMissingKindsAsAbsent)
{
    TavuRxFraming framing;
    framing.syncWord() = 0x5AA55AA5;
    framing.maxPayloadBytes() = 1540;
    framing.wordOffsets().assign({0, RxFrameTypeAbsent, 768});
    framing.wordLengths().assign({768, 0, 6});

    const RxFrameFormat format = framing.format(4, true, 4, 384);
    EXPECT_EQ(format.syncBytes, 4u);
    EXPECT_EQ(format.syncWord, 0x5AA55AA5u);
    EXPECT_TRUE(format.blockedDataKind);
    EXPECT_EQ(format.maxPayloadBytes, 1540u);
    EXPECT_EQ(format.voltageChannels, 4);
    EXPECT_EQ(format.currentChannels, 384);
    EXPECT_EQ(format.typeWords[0], 0);
    EXPECT_EQ(format.lengths[0], 768);
    EXPECT_EQ(format.typeWords[2], 768);
    EXPECT_EQ(format.lengths[2], 6);
    for (uint16_t k = 3; k < RxFrameKindsNum; ++k) {
        EXPECT_EQ(format.typeWords[k], RxFrameTypeAbsent) << k;
        EXPECT_EQ(format.lengths[k], 0) << k;
    }
}

TEST(TavuRxFraming, BreakMarkSpansTheLongestFrameAndNeverStartsASyncWord)
{
    struct Case {
        uint32_t syncWord;
        uint32_t maxPayloadBytes;
        uint32_t markBytes;
        uint8_t value;
    };
    // A frame is its sync word, a 4-byte header and its payload; the mark's
    // byte is the inverted first byte of the sync word on the wire.
    const Case cases[] = {{0x5AA5, 0, 6, 0xA5}, {0x5AA5, 1540, 1546, 0xA5},
        {0x5AA55AA5, 1540, 1548, 0xA5}, {0x12345678, 8, 16, 0xED}, {0x3C96, 2, 8, 0xC3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.syncWord);
        TavuRxFraming framing;
        framing.syncWord() = c.syncWord;
        framing.maxPayloadBytes() = c.maxPayloadBytes;
        const TavuRxFraming::BreakMark_t mark = framing.breakMark();
        EXPECT_EQ(mark.bytes, c.markBytes);
        EXPECT_EQ(mark.value, c.value);
    }
}

} // namespace

// The four-channel ZQ2F amplifier: what its tables compute (scaled
// constants with exact equality), the per-channel bit names and default
// bits generated from channel 1's, the compensation registers of every
// channel, the reported offset words, and against its simulated chip on
// the manual clock connect, stream, range, rate, the prediction option of
// a channel other than the first, and disconnect.

#include "devicelib/ftdi/models/TravikFenraZQ2F.h"
#include "devicelib/ftdi/models/TravikConnectFixture.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifierCatalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

using Fenra = Probe<TravikFenraZQ2F>;

// Opcodes that pick one kind of frame out of all that the simulated amplifier received.
constexpr uint16_t SamplingRateOpcode = 0x0401;
constexpr uint16_t SwitchWordsOpcode = 0x0801;
constexpr uint16_t RegistersOpcode = 0x0802;
// TH_filter_BW3, BW2, BW1, BW0 of word 2.
constexpr uint16_t BandwidthBits = 0x000F;
// The nine current-range bits of word 1.
constexpr uint16_t RangeBits = 0x01FF;

// What the model computes from its records (the counts, the scaled steps,
// the switch bits from their codes, the settings selected at index 0), and
// its agreement with the simulated amplifier's own description.
TEST(TravikFenraZQ2F, TablesFollowTheirCodesAndFormulasAndTheSimulatedDescription)
{
    Fenra m("FZQ2F001");
    EXPECT_EQ(m.fwName, m.deviceName);
    EXPECT_EQ(m.upgradeNotes, "");
    // Twice the four current channels; data is therefore read in multiples of eight values further
    // down.
    EXPECT_EQ(m.totalChannelsNum, 8u);
    // Three common words, 0 to 2, and one for each of the four channels, 3 to 6.
    EXPECT_EQ(m.switches.tables().txDataWordsNum, 7u);

    // Ranges and the selections the constructor makes.
    EXPECT_EQ(m.vcCurrentRangesNum(), 4u);
    EXPECT_EQ(m.currentRange.max, 300.0);
    EXPECT_EQ(m.currentRange.prefix, PrefixPico);
    // 300 / 32768, the selected range's maximum over half of the 16-bit scale. The voltage step
    // below is 1100 / 32768 in the same way.
    EXPECT_EQ(m.currentResolution, 0.0091552734375);
    EXPECT_EQ(m.voltageResolution, 0.0335693359375);
    EXPECT_EQ(m.samplingRate.value, 1.220703125);
    EXPECT_EQ(m.vcVoltageRangesArray().at(0).step, 0.0335693359375);
    EXPECT_EQ(m.ccCurrentRangesArray().at(0).step, 0.1678466796875);
    // The step is 220 / 32768, and the last digit of the literal is the rounding of the computed
    // product, needed for exact equality.
    EXPECT_EQ(m.ccCurrentRangesArray().at(1).step, 0.006713867187500001);
    // One code per range and one character per range bit, character k for bit k of word 1. The
    // last, 111010011, sets bits 0, 1, 2, 4, 7 and 8, which is the 0x0197 seen on the simulated
    // amplifier after range 3 is chosen.
    EXPECT_EQ(m.switches.tables().vcCurrentRangeSwitches.lut,
        switchCodes({"000000111", "010001011", "110101011", "111010011"}));
    EXPECT_EQ(m.liquidJunctionResolution, m.vcVoltageRangesArray().at(0).step);
    // One step below 1100, because the highest code, 65535, is only 32767 steps above the zero
    // code.
    EXPECT_EQ(TravikFenraZQ2F::readoutOffsetParams.max, 1100.0 - m.liquidJunctionResolution);
    EXPECT_EQ(m.switches.tables().compensationSwitches.lut, switchCode("1111110"));

    const ModelCatalogueEntry_t* entry = ModelCatalogue::find(TypeFenraZQ2F);
    ASSERT_NE(entry, nullptr);
    // The creator is called on the next line, so a null one has to end the test here.
    ASSERT_NE(entry->create, nullptr);
    const std::unique_ptr<MessageDispatcher> built = entry->create("FZQ2F002");
    // The creator returns the base type; the cast proves that this type code builds this model.
    EXPECT_NE(dynamic_cast<TravikFenraZQ2F*>(built.get()), nullptr);
    sim::SimulatedFtdiAmplifierModel sim;
    ASSERT_TRUE(sim::SimulatedFtdiAmplifierCatalogue::find(TypeFenraZQ2F, sim));
    EXPECT_EQ(m.currentChannelsNum, sim.channels);
    EXPECT_EQ(m.switches.tables().txDataWordsNum, sim.switchWordsNum);
    EXPECT_EQ(m.channelRegistersStride, sim.registerStride);
    EXPECT_EQ(m.tuners.registers().voltageHoldRegister, sim.holdingVoltageRegister);
    EXPECT_EQ(
        m.compensationBooks.tables().compensationRegistersNum, sim.compensationRegisters.size());
    EXPECT_EQ(m.readoutOffsetZeroCode, sim.offsetZeroCode);
    EXPECT_EQ(m.liquidJunctionResolution, sim.offsetMillivoltsPerCode);
    EXPECT_EQ(m.voltageReadoutRegisters, std::vector<uint16_t>{sim.readoutRegister});
}

TEST(TravikFenraZQ2F, ChannelWordNamesAndDefaultBitsAreChannelOnesWithTheChannelsNumber)
{
    Fenra m("FZQ2F003");
    ASSERT_EQ(m.switches.tables().switchWordsNames.size(), 7u);
    // Every bit needs a name, unused ones included, since the rows below look names up by bit
    // index.
    for (const std::vector<std::string>& word : m.switches.tables().switchWordsNames) {
        EXPECT_EQ(word.size(), 16u);
    }
    // Word and bit both count from 0, so word 3 is channel 1's and word 6 channel 4's.
    struct Case {
        uint16_t word;
        uint16_t bit;
        const char* name;
    };
    // clang-format off
    const Case cases[] = {
        {1, 15, "LED_ON"},           {2, 7,  "Power_ON"},          {2, 15, "LED_BB"},
        {3, 0,  "CH1_VC_EN1"},       {3, 13, "CH1_Protocol_EN"},   {3, 14, "free"},
        {4, 10, "CH2_VC_Pred_range"},{5, 12, "CH3_CC_BridgeDIS"},  {6, 0,  "CH4_VC_EN1"},
        {6, 13, "CH4_Protocol_EN"},  {6, 15, "free"},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(m.switches.tables().switchWordsNames.at(c.word).at(c.bit), c.name)
            << c.word << ' ' << c.bit;
    }

    EXPECT_EQ(TravikFenraZQ2F::defaultSwitchesCode(), "110110110001111100000000100100100100");
    // 36 characters: 24 for the common words, then 100 four times, one group per channel.
    EXPECT_EQ(m.switches.tables().defaultSwitches.lut,
        switchCode("110110110001111100000000100100100100"));
    // The sizes must hold before the iterators below step 24 and 33 places in.
    ASSERT_EQ(m.switches.tables().defaultSwitches.words.size(), 36u);
    ASSERT_EQ(m.switches.tables().defaultSwitches.masks.size(), 36u);
    // Positions 24 to 35 fall in threes on words 3 to 6, one word per channel.
    EXPECT_EQ(std::vector<uint16_t>(m.switches.tables().defaultSwitches.words.begin() + 24,
                  m.switches.tables().defaultSwitches.words.end()),
        (std::vector<uint16_t>{3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}));
    // The last group, channel 4's: bit 0 is set by its 1, bits 9 and 10 are cleared by its zeros.
    EXPECT_EQ(std::vector<uint16_t>(m.switches.tables().defaultSwitches.masks.begin() + 33,
                  m.switches.tables().defaultSwitches.masks.end()),
        (std::vector<uint16_t>{0x0001, 0x0200, 0x0400}));
    // Position 15 holds a 1 and lands on bit 7 of word 2, named "Power_ON" in the table above, so
    // that bit is set by default.
    EXPECT_EQ(m.switches.tables().defaultSwitches.words.at(15), 2u);
    EXPECT_EQ(m.switches.tables().defaultSwitches.masks.at(15), 0x0080u);
    EXPECT_EQ(m.switches.tables().defaultSwitches.masks.at(23), 0x8000u);
}

TEST(TravikFenraZQ2F, EveryChannelsRegistersStartAtTwelveTimesTheChannelPlusFour)
{
    Fenra m("FZQ2F004");
    m.initializeCompensations();
    // Parameters this model lacks have an empty vector; each of the others needs one control per
    // channel.
    for (const auto& controls : m.compensationControls) {
        if (!controls.empty()) {
            EXPECT_EQ(controls.size(), 4u);
        }
    }
    EXPECT_EQ(m.compensationControls[U_RsPg].at(3).value, 2.0);
    // All off: (12 c + 4, 255), (12 c + 5, 255 + 256 h), ... (12 c + 11, 255).
    for (uint16_t c : {0, 2, 3}) {
        // Two values on either side of a range limit: the first is the last that fits the lower
        // range, the second needs the upper one.
        for (double cm : {44.84375, 45.0}) {
            m.selectedChannelIdx = c;
            m.compensationControls[U_Cm][c].value = cm;
            // Eight pairs of address and value.
            std::vector<uint16_t> payload(16, 0);
            // True means that some register differs from what was stored. On the second value only
            // the one at 12 c + 5 has changed, from 255 to 511, and that is enough.
            EXPECT_TRUE(m.fillCompensationRegisters(payload));
            for (uint16_t k = 0; k < 8; ++k) {
                EXPECT_EQ(payload[2 * k], 12 * c + 4 + k) << c << ' ' << k;
                EXPECT_EQ(payload[2 * k + 1], k == 1 && cm > 44.84375 ? 511 : 255) << c << ' ' << k;
            }
            // Storing makes these words the reference, so the same fill right after reports no
            // change.
            EXPECT_EQ(m.storeCompensationRegisters(payload), Success);
            EXPECT_FALSE(m.fillCompensationRegisters(payload));
        }
    }
}

// The model with its receive queue in reach, to hand it offset reports.
class OffsetProbe : public Fenra {
public:
    using Fenra::Fenra;
    using TravikDevice::allocateBuffers;
    using TravikDevice::parsingStatus;

    // Appends one message as if it had been received: a record that points to its words in the
    // data buffer. The buffers must have been allocated first.
    void queue(uint16_t code, const std::vector<uint16_t>& words)
    {
        // The first free record is the one after those still queued; the mask wraps the index at
        // 65536 records.
        RxMsgRecord& r = rxQueue.records()[(rxQueue.readOffset() + rxQueue.queued()) & 0xFFFF];
        r.msgTypeId = code;
        r.msgId = 0;
        r.dataLen = static_cast<uint32_t>(words.size());
        r.startDataPtr = dataPos;
        for (uint16_t w : words) {
            rxQueue.words()[dataPos] = w;
            // Wraps at the end of the data buffer, which works as a mask because the size is a
            // power of two.
            dataPos = (dataPos + 1) & (RxDataBufferSize - 1);
        }
        // Counted last, once the record and its words are complete.
        rxQueue.setQueued(rxQueue.queued() + 1);
    }

    // Runs on from message to message, so each one gets words of its own.
    uint32_t dataPos = 0;
};

TEST(TravikFenraZQ2F, OffsetWordsAreMillivoltsFromCodeZeroAtHalfScale)
{
    OffsetProbe m("FZQ2F005");
    // queue() writes into these buffers, and no connect is there to allocate them.
    ASSERT_EQ(m.allocateBuffers(), Success);
    m.parsingStatus = 2;
    int16_t* data = nullptr;
    ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    // The offset is (word - 32768) x 1100 / 32768: 0 gives -1100 and 65535 gives 32767 steps, or
    // 1099.966. The correction follows it only while readout 1 is selected; with readout 0 the
    // offset is still reported but the correction is 0.
    struct Case {
        uint16_t word;
        uint16_t readout;
        double offset;
        double correction;
    };
    // clang-format off
    const Case cases[] = {
        {32768, 1, 0.0,                0.0},
        {0,     1, -1100.0,            -1100.0},
        {65535, 1, 1099.9664306640625, 1099.9664306640625},
        {65535, 0, 1099.9664306640625, 0.0},
    };
    // clang-format on
    for (const Case& c : cases) {
        m.selectedVoltageReadoutIdx = c.readout;
        m.queue(TravikRxVoltageOffset, {2, c.word});
        RxOutput_t out;
        EXPECT_EQ(m.getNextMessage(out, data), Success);
        EXPECT_EQ(m.readoutOffset.load(), c.offset) << c.word;
        EXPECT_EQ(m.readoutOffsetCorrection.load(), c.correction) << c.word << ' ' << c.readout;
    }
    // Pairs with the allocation above; the test owns this buffer.
    MessageDispatcher::deallocateRxDataBuffer(data);
}

class FenraConnected : public FtdiModelConnect {
protected:
    // Order matters: the fixture's own set-up, then the chip, then the probe's creator, and only
    // then the connect, so that the device created is the probe and the cast below succeeds.
    void SetUp() override
    {
        FtdiModelConnect::SetUp();
        chip = attachChipOfType(TypeFenraZQ2F);
        ASSERT_NE(chip, nullptr);
        amplifier = chip->amplifier();
        ASSERT_NE(amplifier, nullptr);
        buildProbe<TravikFenraZQ2F>(TypeFenraZQ2F);
        ASSERT_EQ(connectDevice(chip->serial()), Success);
        model = dynamic_cast<Fenra*>(device);
        ASSERT_NE(model, nullptr);
    }
    std::size_t frames(uint16_t opcode) const { return amplifier->receivedFrames(opcode).size(); }

    std::shared_ptr<SimulatedFtdiChip> chip;
    std::shared_ptr<SimulatedFtdiAmplifier> amplifier;
    // The same object as device, seen as the probe. It owns nothing and must not be used once
    // device is deleted.
    Fenra* model = nullptr;
};

TEST_F(FenraConnected, ConnectsStreamsChangesRangeAndRateAndDisconnects)
{
    EXPECT_TRUE(chip->isChannelOpen('B'));
    for (const SimulatedFtdiAmplifier::ReceivedFrame& f :
        amplifier->receivedFrames(SwitchWordsOpcode)) {
        EXPECT_EQ(f.payload.size(), 7u);
    }
    // The default words: "CH<n>_VC_EN1" set in every channel word.
    for (uint16_t w = 3; w < 7; ++w) {
        // The mask takes the three default bits of a channel word, 0, 9 and 10; the default group
        // 100 sets the first and clears the others.
        EXPECT_EQ(amplifier->switchWords().at(w) & 0x0601, 0x0001) << w;
    }
    // Whole samples only: one value for each of the eight channels in total.
    EXPECT_EQ(readData() % 8, 0u);
    EXPECT_GT(readData(), 0u);

    // Range 3: bits 0, 1, 2, 4, 7, 8 of word 1 set; 3, 5, 6 clear.
    ASSERT_EQ(run([&] { return device->setVcCurrentRange(3, true); }), Success);
    EXPECT_EQ(amplifier->switchWords().at(1) & RangeBits, 0x0197);
    // Range 3 ends at 300000 pA, a thousand times range 0, so the simulated amplifier must scale
    // by the new range as well.
    EXPECT_EQ(amplifier->currentPicoampsPerCode(), 300000.0 / 32768.0);

    // Rate 4: "TH_filter_BW2" and "TH_filter_BW0" set, BW3 and BW1 clear.
    ASSERT_EQ(run([&] { return device->setSamplingRate(4, true); }), Success);
    // The names run downwards from bit 0, which puts BW2 at 0x0002 and BW0 at 0x0008.
    EXPECT_EQ(amplifier->switchWords().at(2) & BandwidthBits, 0x0002 | 0x0008);
    EXPECT_EQ(amplifier->samplingRateHz(), 50000.0);
    EXPECT_GT(readData(), 0u);
    // Going back to index 0 checks that bits set for another rate are cleared again.
    ASSERT_EQ(run([&] { return device->setSamplingRate(0, true); }), Success);
    EXPECT_EQ(amplifier->switchWords().at(2) & BandwidthBits, 0);

    // Beyond the rates: refused, nothing sent.
    const std::size_t switchFrames = frames(SwitchWordsOpcode);
    // Both opcodes are counted, since a rate change sends switch words as well as the rate.
    const std::size_t rateFrames = frames(SamplingRateOpcode);
    EXPECT_EQ(run([&] { return device->setSamplingRate(7, true); }), ErrorValueOutOfRange);
    EXPECT_EQ(frames(SwitchWordsOpcode), switchFrames);
    EXPECT_EQ(frames(SamplingRateOpcode), rateFrames);

    ErrorCodes_t disconnected = ErrorUnknown;
    drive([&] { disconnected = device->disconnect(); });
    EXPECT_EQ(disconnected, Success);
    delete device;
    device = nullptr;
    // The chip is held by the fixture and outlives the device, so its state can still be read
    // here.
    EXPECT_FALSE(chip->isChannelOpen('B'));
}

TEST_F(FenraConnected, TheOptionOfAChannelSetsItsOwnWordAndGainAndItsRegistersAreItsOwn)
{
    const auto gain = [&](uint16_t c) { return model->compensationControls[U_RsPg].at(c).value; };
    // The option applies to the channel the panel works on.
    model->selectedChannelIdx = 2;
    ASSERT_EQ(run([&] { return model->setSelectedChannelOption(1); }), Success);
    // Channel index 2 has word 3 + 2 = 5, and 0x0400 is bit 10, its "VC_Pred_range".
    EXPECT_EQ(amplifier->switchWords().at(5) & 0x0400, 0x0400);
    EXPECT_EQ(amplifier->switchWords().at(3) & 0x0400, 0);
    EXPECT_EQ(gain(2), 3.0);
    // Channel 0's gain, like its word, must stay as it was.
    EXPECT_EQ(gain(0), 2.0);
    ASSERT_EQ(run([&] { return model->setSelectedChannelOption(0); }), Success);
    EXPECT_EQ(amplifier->switchWords().at(5) & 0x0400, 0);
    EXPECT_EQ(gain(2), 2.0);
    // A refused send keeps the old option and gain.
    amplifier->refuseFrames(-1, SwitchWordsOpcode);
    EXPECT_NE(run([&] { return model->setSelectedChannelOption(1); }), Success);
    // Ends the refusal, so that the sends further down get through.
    amplifier->refuseFrames(0, SwitchWordsOpcode);
    EXPECT_EQ(gain(2), 2.0);
    // The model's own copy of the words must be back too, or the next send of any switch would
    // carry the refused bit along.
    EXPECT_EQ(model->switches.txSwitchWords().at(5) & 0x0400, 0);

    // A value of channel 2 goes to its own registers (12 x 2 + 5 = 29).
    ASSERT_EQ(run([&] { return device->enableVcCompensations(true, true); }), Success);
    ASSERT_EQ(
        run([&] { return device->enableCompensation({2}, CompCslowRs, {true}, true); }), Success);
    // Voltage clamp compensation and this channel's type are switched on first; with them off, the
    // register would hold the off value of 511 for 45.0.
    ASSERT_EQ(run([&] { return device->setCompensationValues({2}, U_Cm, {45.0}, true); }), Success);
    // 507 is 256 + 251: the upper range's bit plus a count below the 255 used when off.
    EXPECT_EQ(amplifier->registers().at(29), 507);
    EXPECT_EQ(amplifier->switchWords().at(5) & 0x0020, 0x0020);
    const auto& sent = amplifier->receivedFrames(RegistersOpcode);
    ASSERT_FALSE(sent.empty());
    // The frame starts with the block's first address, 12 x 2 + 4 = 28, although the value that
    // was set lies in 29.
    EXPECT_EQ(sent.back().payload.at(0), 28);
}

} // namespace
} // namespace tavu_test

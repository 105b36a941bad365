// The single-channel ZQ2F amplifier: its scaled constants with exact
// equality, the compensation registers from register 4, and against its
// simulated chip on the manual clock the filter-bandwidth bits that follow
// the sampling rate, a refused or impossible rate change, connect, stream
// and disconnect.

#include "devicelib/ftdi/models/TravikMirelZQ2F.h"
#include "devicelib/ftdi/models/TravikConnectFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

using Zq2f = Probe<TravikMirelZQ2F>;

constexpr uint16_t SamplingRateOpcode = 0x0401;
constexpr uint16_t SwitchWordsOpcode = 0x0801;
constexpr uint16_t RegistersOpcode = 0x0802;
// TH_filter_BW3, BW2, BW1, BW0 of word 2.
constexpr uint16_t BandwidthBits = 0x000F;

// The steps that the model computes from the stimulus scale (max x 2^-15 x
// 1.1 / 0.5) are the doubles the model's description gives, and the
// reported offset's codes span -1100 mV to 1100 mV less one step.
TEST(TravikMirelZQ2F, ScaledConstantsAreTheModelsDoublesAndTheRegistersStartAtFour)
{
    Zq2f m("ZQ2F0001");
    EXPECT_EQ(m.switches.tables().txDataWordsNum, 4u);
    EXPECT_EQ(m.vcVoltageRangesArray().at(0).step, 0.0335693359375);
    EXPECT_EQ(m.ccCurrentRangesArray().at(0).step, 0.1678466796875);
    EXPECT_EQ(m.ccCurrentRangesArray().at(1).step, 0.006713867187500001);
    EXPECT_EQ(m.liquidJunctionResolution, m.vcVoltageRangesArray().at(0).step);
    EXPECT_EQ(TravikMirelZQ2F::readoutOffsetParams.max, 1100.0 - m.liquidJunctionResolution);
    EXPECT_EQ(m.switches.tables().defaultSwitches.lut, switchCode("110110110001111100"));

    // All off: the pairs (4, 255), (5, 255 + 256 h), (6, 255) ... (11, 255).
    m.initializeCompensations();
    m.selectedChannelIdx = 0;
    for (double cm : {5.0, 45.0}) {
        m.compensationControls[U_Cm][0].value = cm;
        std::vector<uint16_t> payload(16, 0);
        EXPECT_TRUE(m.fillCompensationRegisters(payload));
        for (uint16_t k = 0; k < 8; ++k) {
            EXPECT_EQ(payload[2 * k], 4 + k);
            EXPECT_EQ(payload[2 * k + 1], k == 1 && cm > 44.84375 ? 511 : 255) << k;
        }
    }
    const ModelCatalogueEntry_t* entry = ModelCatalogue::find(TypeMirelZQ2F);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->create, nullptr);
    const std::unique_ptr<MessageDispatcher> built = entry->create("ZQ2F0002");
    EXPECT_NE(dynamic_cast<TravikMirelZQ2F*>(built.get()), nullptr);
}

class ZQ2FConnected : public FtdiModelConnect {
protected:
    void SetUp() override
    {
        FtdiModelConnect::SetUp();
        chip = attachChipOfType(TypeMirelZQ2F);
        ASSERT_NE(chip, nullptr);
        amplifier = chip->amplifier();
        ASSERT_NE(amplifier, nullptr);
        buildProbe<TravikMirelZQ2F>(TypeMirelZQ2F);
        ASSERT_EQ(connectDevice(chip->serial()), Success);
        model = dynamic_cast<Zq2f*>(device);
        ASSERT_NE(model, nullptr);
    }
    std::size_t frames(uint16_t opcode) const { return amplifier->receivedFrames(opcode).size(); }

    std::shared_ptr<SimulatedFtdiChip> chip;
    std::shared_ptr<SimulatedFtdiAmplifier> amplifier;
    Zq2f* model = nullptr;
};

TEST_F(ZQ2FConnected, ConnectsStreamsChangesRangeAndDisconnects)
{
    EXPECT_TRUE(chip->isChannelOpen('B'));
    const std::vector<uint16_t> allOff{
        4, 255, 5, 255, 6, 255, 7, 255, 8, 255, 9, 255, 10, 255, 11, 255};
    bool allOffSent = false;
    for (const SimulatedFtdiAmplifier::ReceivedFrame& f :
        amplifier->receivedFrames(RegistersOpcode)) {
        allOffSent = allOffSent || f.payload == allOff;
    }
    EXPECT_TRUE(allOffSent);
    EXPECT_GT(readData(), 0u);
    ASSERT_EQ(run([&] { return device->setVcCurrentRange(3, true); }), Success);
    EXPECT_EQ(amplifier->currentPicoampsPerCode(), 300000.0 / 32768.0);
    EXPECT_EQ(amplifier->switchWords().at(1) & 0x01FF, 0x0007 | 0x0010 | 0x0080 | 0x0100);
    ASSERT_EQ(run([&] { return device->setSamplingRate(4, true); }), Success);
    EXPECT_EQ(amplifier->samplingRateHz(), 50000.0);
    EXPECT_GT(readData(), 0u);
    ErrorCodes_t disconnected = ErrorUnknown;
    drive([&] { disconnected = device->disconnect(); });
    EXPECT_EQ(disconnected, Success);
    delete device;
    device = nullptr;
    EXPECT_FALSE(chip->isChannelOpen('B'));
}

TEST_F(ZQ2FConnected, TheBandwidthBitsFollowTheRateBeforeTheRateIsSent)
{
    struct Case {
        uint16_t rate;
        uint16_t bits;
        double hz;
    };
    // Patterns over BW3, BW2, BW1, BW0 (masks 1, 2, 4, 8): rate 4 "0101",
    // rate 5 "0011", rate 6 "0111", rates 0-3 "0000".
    for (const Case& c : {Case{4, 0x0002 | 0x0008, 50000.0}, Case{5, 0x0004 | 0x0008, 100000.0},
             Case{6, 0x000E, 200000.0}, Case{3, 0, 19531.25}}) {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(run([&] { return device->setSamplingRate(c.rate, true); }), Success);
        EXPECT_EQ(amplifier->switchWords().at(2) & BandwidthBits, c.bits);
        EXPECT_EQ(model->switches.txSwitchWords().at(2) & BandwidthBits, c.bits);
        EXPECT_EQ(amplifier->samplingRateHz(), c.hz);
        // The switch words went out before the rate.
        const auto switches = amplifier->receivedFrames(SwitchWordsOpcode);
        ASSERT_FALSE(switches.empty());
        EXPECT_EQ(switches.back().payload.at(2) & BandwidthBits, c.bits);
    }

    // Beyond the rates: refused, nothing sent.
    const std::size_t switchFrames = frames(SwitchWordsOpcode);
    const std::size_t rateFrames = frames(SamplingRateOpcode);
    EXPECT_EQ(run([&] { return device->setSamplingRate(7, true); }), ErrorValueOutOfRange);
    EXPECT_EQ(frames(SwitchWordsOpcode), switchFrames);
    EXPECT_EQ(frames(SamplingRateOpcode), rateFrames);

    // A refused switch-word message sends no rate and changes nothing.
    amplifier->refuseFrames(-1, SwitchWordsOpcode);
    EXPECT_NE(run([&] { return device->setSamplingRate(6, true); }), Success);
    amplifier->refuseFrames(0, SwitchWordsOpcode);
    EXPECT_EQ(frames(SamplingRateOpcode), rateFrames);
    EXPECT_EQ(amplifier->samplingRateHz(), 19531.25);
    EXPECT_EQ(model->samplingRate.value, 19.53125);
    EXPECT_EQ(model->switches.txSwitchWords().at(2) & BandwidthBits, 0);
}

} // namespace
} // namespace tavu_test

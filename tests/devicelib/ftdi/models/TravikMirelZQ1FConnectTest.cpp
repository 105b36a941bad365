// The single-channel ZQ1F amplifiers against their simulated chips on the
// manual clock: each type connects through the library's entry point,
// streams, changes range and rate and disconnects; the range bits, the
// prediction option and its gain, compensation values right after connect,
// and the limits of the oldest 4E firmware as the amplifier sees them.

#include "devicelib/ftdi/models/TravikConnectFixture.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V00.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV03_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV03_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV03_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV02_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV03_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV03_V04.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

using Zq1f = Probe<TravikMirelZQ1F_4D_PCBV03_V04>;

// The tests count received frames by opcode, so an unchanged count shows that a refused call sent
// nothing. Frames of 0x0801 carry the switch words; those of 0x0802 carry registers, the voltage
// readout selection included.
constexpr uint16_t SwitchWordsOpcode = 0x0801;
constexpr uint16_t RegistersOpcode = 0x0802;
// VC_Range1..3 and VC_Corr_range1..3 of word 0.
constexpr uint16_t VcRangeBits = 0x3800 | 0x01C0;

using ZQ1FConnect = FtdiModelConnect;

// The types run one after another in a single test, so each turn sets up and takes down its own
// chip, model creator and device. Streaming is checked both before and after the range and rate
// changes.
TEST_F(ZQ1FConnect, EachTypeConnectsThroughTheFactoryStreamsAndDisconnects)
{
    // The probed class is a template argument and can't be stored in a table, so each row keeps a
    // closure that already names it.
    struct Case {
        DeviceTypes_t type;
        std::function<void()> buildProbe;
    };
// One token yields both the type constant and the class name, so a row can't pair a type with
// another type's class.
#define TAVU_ZQ1F_CASE(Class)                                                                      \
    {                                                                                              \
        TypeMirelZQ1F_##Class,                                                                     \
            [this] { buildProbe<TravikMirelZQ1F_##Class>(TypeMirelZQ1F_##Class); }                 \
    }
    const Case cases[] = {
        TAVU_ZQ1F_CASE(4D_PCBV03_V04),
        TAVU_ZQ1F_CASE(4D_PCBV03_V03),
        TAVU_ZQ1F_CASE(4D_PCBV03_V02),
        TAVU_ZQ1F_CASE(4D_PCBV02_V04),
        TAVU_ZQ1F_CASE(4D_PCBV02_V03),
        TAVU_ZQ1F_CASE(4D_PCBV02_V02),
        TAVU_ZQ1F_CASE(4D_PCBV02_V01),
        TAVU_ZQ1F_CASE(4E_PCBV03_V04),
        TAVU_ZQ1F_CASE(4E_PCBV03_V03),
        TAVU_ZQ1F_CASE(4E_PCBV03_V02),
        TAVU_ZQ1F_CASE(4E_PCBV02_V04),
        TAVU_ZQ1F_CASE(4E_PCBV02_V03),
        TAVU_ZQ1F_CASE(4E_PCBV02_V02),
        TAVU_ZQ1F_CASE(4E_PCBV02_V01),
        TAVU_ZQ1F_CASE(4E_PCBV02_V00),
        TAVU_ZQ1F_CASE(4F_PCBV01_AnalogOut_V01),
        TAVU_ZQ1F_CASE(4F_PCBV03_V04),
        TAVU_ZQ1F_CASE(4F_PCBV02_V04),
        TAVU_ZQ1F_CASE(4F_PCBV03_V03),
    };
#undef TAVU_ZQ1F_CASE
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The registry is global and still holds the previous turn's chip; clearing it leaves the
        // chip attached next as the one to connect to.
        SimulatedDeviceRegistry::global().clear();
        const std::shared_ptr<SimulatedFtdiChip> chip = attachChipOfType(c.type);
        ASSERT_NE(chip, nullptr);
        const std::shared_ptr<SimulatedFtdiAmplifier> amplifier = chip->amplifier();
        ASSERT_NE(amplifier, nullptr);
        // This has to come before the connect, because the factory creates the model there and
        // must already be set to build the probe for this type.
        c.buildProbe();

        ASSERT_EQ(connectDevice(chip->serial()), Success);
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(chip->isChannelOpen('B'));
        // The default configuration: the first rate, the +-200 pA range, and
        // the compensation registers sent once as all off: 0, then six 255.
        EXPECT_EQ(amplifier->samplingRateHz(), 1220.703125);
        // The +-200 pA range spreads 200 pA over 32768 codes, which is 0.006103515625 pA per code.
        EXPECT_EQ(amplifier->currentPicoampsPerCode(), 200.0 / 32768.0);
        // The payload is made of pairs, a register number followed by its value. Off is 255 for
        // registers 1 to 6 but 0 for register 0.
        const std::vector<uint16_t> allOff{0, 0, 1, 255, 2, 255, 3, 255, 4, 255, 5, 255, 6, 255};
        // Every register frame received so far is searched, since the test fixes only that the
        // frame was sent, not its place among the others.
        bool allOffSent = false;
        for (const SimulatedFtdiAmplifier::ReceivedFrame& f :
            amplifier->receivedFrames(RegistersOpcode)) {
            allOffSent = allOffSent || f.payload == allOff;
        }
        EXPECT_TRUE(allOffSent);
        // The default bits: VC_AdderEN of word 0, CC_Input of word 1, and
        // CC_BridgeDIS while the bridge is off.
        EXPECT_EQ(amplifier->switchWords().at(0) & 0x0008, 0x0008);
        EXPECT_EQ(amplifier->switchWords().at(1) & 0x0110, 0x0110);

        EXPECT_GT(readData(), 0u);
        EXPECT_EQ(run([&] { return device->setVcCurrentRange(3, true); }), Success);
        // Range 3 is +-200 nA, written in picoamps: 200000 / 32768, about 6.1 pA per code.
        EXPECT_EQ(amplifier->currentPicoampsPerCode(), 200000.0 / 32768.0);
        EXPECT_EQ(amplifier->switchWords().at(0) & VcRangeBits, 0x3800 | 0x0040);
        EXPECT_EQ(run([&] { return device->setSamplingRate(4, true); }), Success);
        EXPECT_EQ(amplifier->samplingRateHz(), 50000.0);
        EXPECT_GT(readData(), 0u);

        // Starts as an error, so the check below can pass only if the call really ran and returned
        // Success.
        ErrorCodes_t disconnected = ErrorUnknown;
        drive([&] { disconnected = device->disconnect(); });
        EXPECT_EQ(disconnected, Success);
        // The test owns the connected device and deletes it only after the disconnect. Clearing
        // the pointer keeps a deleted object from being used again, and the probe count of 0 then
        // shows that the instance is gone.
        delete device;
        device = nullptr;
        EXPECT_FALSE(chip->isChannelOpen('B'));
        EXPECT_EQ(probesAlive(), 0);
        // Undoes the creator set by buildProbe, so that the next turn starts from the catalogue's
        // own creators.
        ModelCatalogue::resetModelCreators();
    }
}

// Gives each test a freshly connected amplifier of one type. The members device and model point to
// the same object: device serves the public calls, model reaches what the probe opens up. A failed
// assertion in SetUp keeps the test body from running.
class ZQ1FConnected : public ZQ1FConnect {
protected:
    void SetUp() override
    {
        ZQ1FConnect::SetUp();
        chip = attachChipOfType(TypeMirelZQ1F_4D_PCBV03_V04);
        ASSERT_NE(chip, nullptr);
        amplifier = chip->amplifier();
        buildProbe<TravikMirelZQ1F_4D_PCBV03_V04>(TypeMirelZQ1F_4D_PCBV03_V04);
        ASSERT_EQ(connectDevice(chip->serial()), Success);
        // The cast succeeds only if the factory built the probe rather than the plain class.
        model = dynamic_cast<Zq1f*>(device);
        ASSERT_NE(model, nullptr);
    }

    std::size_t frames(uint16_t opcode) const { return amplifier->receivedFrames(opcode).size(); }
    // The prediction gain of channel 0 as the model holds it, not as read back from the amplifier.
    double gain() const { return model->compensationControls[U_RsPg].at(0).value; }

    std::shared_ptr<SimulatedFtdiChip> chip;
    std::shared_ptr<SimulatedFtdiAmplifier> amplifier;
    Zq1f* model = nullptr;
};

// Range 0 comes last on purpose: its expected bits are all zero, so it passes only if the bits
// left by range 3 are cleared.
TEST_F(ZQ1FConnected, RangeChangesToggleOnlyTheirOwnBits)
{
    // In a range string the first three characters stand for 0x0800, 0x1000 and 0x2000, the last
    // three for 0x0040, 0x0080 and 0x0100. So "110010" sets 0x0800, 0x1000 and 0x0080.
    struct Case {
        uint16_t range;
        uint16_t bits;
    };
    // Range 1 "010001", range 2 "110010", range 3 "111100".
    for (const Case& c : {Case{1, 0x1000 | 0x0100}, Case{2, 0x0800 | 0x1000 | 0x0080},
             Case{3, 0x3800 | 0x0040}, Case{0, 0}}) {
        SCOPED_TRACE(c.range);
        ASSERT_EQ(run([&] { return device->setVcCurrentRange(c.range, true); }), Success);
        EXPECT_EQ(amplifier->switchWords().at(0) & VcRangeBits, c.bits);
    }
    // Both words are kept as a baseline, so the whole words can be compared: the current-clamp
    // range may change only bit 0x0020 of word 1. Index 2 is already past the last of its ranges.
    const uint16_t word0 = amplifier->switchWords().at(0);
    const uint16_t word1 = amplifier->switchWords().at(1);
    ASSERT_EQ(run([&] { return device->setCcCurrentRange(1, true); }), Success);
    EXPECT_EQ(amplifier->switchWords().at(1), word1 | 0x0020);
    EXPECT_EQ(amplifier->switchWords().at(0), word0);
    ASSERT_EQ(run([&] { return device->setCcCurrentRange(0, true); }), Success);
    EXPECT_EQ(amplifier->switchWords().at(1), word1 & ~0x0020);
    EXPECT_EQ(run([&] { return device->setCcCurrentRange(2, true); }), ErrorValueOutOfRange);
}

// The option's switch bit and the gain must move together: option 0 goes with a clear bit and gain
// 2, option 1 with bit 0x0400 and gain 3.
TEST_F(ZQ1FConnected, ThePredictionOptionSetsItsBitAndGainOnlyWhenTheAmplifierTakesIt)
{
    EXPECT_EQ(gain(), 2.0);
    ASSERT_EQ(run([&] { return model->setSelectedChannelOption(1); }), Success);
    EXPECT_EQ(amplifier->switchWords().at(0) & 0x0400, 0x0400);
    EXPECT_EQ(gain(), 3.0);

    // Beyond the list: refused, nothing sent, nothing changed.
    const std::size_t sent = frames(SwitchWordsOpcode);
    EXPECT_EQ(run([&] { return model->setSelectedChannelOption(2); }), ErrorValueOutOfRange);
    EXPECT_EQ(frames(SwitchWordsOpcode), sent);
    EXPECT_EQ(gain(), 3.0);

    // A refused send keeps the old gain with the old option.
    amplifier->refuseFrames(-1, SwitchWordsOpcode);
    // The refusal lasts until the call with 0 below. Bit and gain must both still belong to option
    // 1 afterwards; had the model recorded option 0 despite the failure, the repeated request
    // could look like no change and leave the bit set.
    EXPECT_NE(run([&] { return model->setSelectedChannelOption(0); }), Success);
    EXPECT_EQ(gain(), 3.0);
    amplifier->refuseFrames(0, SwitchWordsOpcode);
    EXPECT_EQ(amplifier->switchWords().at(0) & 0x0400, 0x0400);
    ASSERT_EQ(run([&] { return model->setSelectedChannelOption(0); }), Success);
    EXPECT_EQ(gain(), 2.0);
    EXPECT_EQ(amplifier->switchWords().at(0) & 0x0400, 0);
}

// Both the group and the compensation's own enable are switched on first, since a value set while
// either is off would not show in its register.
TEST_F(ZQ1FConnected, ValuesSetRightAfterConnectWithTheGroupOnAreCodedAndSent)
{
    ASSERT_EQ(run([&] { return device->enableVcCompensations(true, true); }), Success);
    ASSERT_EQ(
        run([&] { return device->enableCompensation({0}, CompCslowRs, {true}, true); }), Success);
    ASSERT_EQ(run([&] { return device->setCompensationValues({0}, U_Cm, {50.0}, true); }), Success);
    EXPECT_EQ(model->compValueMatrix[0][U_Cm], 50.0);
    // The register runs against the value: 50 pF is coded as 205, which also differs from the off
    // code 255.
    EXPECT_EQ(amplifier->registers().at(1), 255 - 50);
    // VC_CslowEN is set.
    EXPECT_EQ(amplifier->switchWords().at(0) & 0x0004, 0x0004);

    // A value that is not a number is refused before anything is coded.
    const std::size_t sent = frames(RegistersOpcode);
    // Comparisons with a NaN are false, so a check that only looks for values below the minimum or
    // above the maximum would let it through. The earlier 50 must stay in the control and no
    // register frame may follow.
    EXPECT_EQ(run([&] {
        return device->setCompensationValues(
            {0}, U_Cm, {std::numeric_limits<double>::quiet_NaN()}, true);
    }),
        ErrorValueOutOfRange);
    EXPECT_EQ(model->compensationControls[U_Cm][0].value, 50.0);
    EXPECT_EQ(frames(RegistersOpcode), sent);
}

// Here the lowest readout index is the one refused, so the accepted range doesn't start at 0.
TEST_F(ZQ1FConnect, TheOldest4EFirmwareTakesOnlyReadoutOneAndOneTriggerEvent)
{
    const std::shared_ptr<SimulatedFtdiChip> chip = attachChipOfType(TypeMirelZQ1F_4E_PCBV02_V00);
    ASSERT_NE(chip, nullptr);
    buildProbe<TravikMirelZQ1F_4E_PCBV02_V00>(TypeMirelZQ1F_4E_PCBV02_V00);
    ASSERT_EQ(connectDevice(chip->serial()), Success);
    auto* model = dynamic_cast<Probe<TravikMirelZQ1F_4E_PCBV02_V00>*>(device);
    ASSERT_NE(model, nullptr);

    const std::size_t sent = chip->amplifier()->receivedFrames(RegistersOpcode).size();
    EXPECT_EQ(run([&] { return device->selectVoltageReadout(0, true); }), ErrorValueOutOfRange);
    EXPECT_EQ(chip->amplifier()->receivedFrames(RegistersOpcode).size(), sent);
    EXPECT_EQ(run([&] { return device->selectVoltageReadout(1, true); }), Success);
    // The accepted selection arrives as the value 1 in register 9.
    EXPECT_EQ(chip->amplifier()->registers().at(9), 1);

    const Measurement_t t{1.0, PrefixMilli, "s"};
    // With a single event the only valid index is 0, so index 1 is the first one out of range.
    EXPECT_EQ(run([&] { return model->setOutputTriggerEvent(1, true, false, 0, t); }),
        ErrorValueOutOfRange);
    EXPECT_EQ(run([&] { return model->setOutputTriggerEvent(0, true, false, 0, t); }), Success);
}

} // namespace
} // namespace tavu_test

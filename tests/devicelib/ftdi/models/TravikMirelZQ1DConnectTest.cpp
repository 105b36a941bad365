// The single-channel FTDI amplifier and its revisions against their
// simulated chips on the manual clock: each type connects through the
// library's entry point, streams and disconnects; the cross-wired board by
// direct construction; the factory's refusals and a failed connect; the
// compensation bits and registers as the amplifier receives them; the
// range change whose register re-send is refused.

#include "devicelib/ModelCatalogue.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/ftdi/models/TravikConnectFixture.h"
#include "devicelib/ftdi/models/TravikMirelWenz.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V00.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V04.h"
#include "devicelib/ftdi/models/TravikModelProbe.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifierCatalogue.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

using sim::SimulatedDeviceRegistry;
using sim::SimulatedFtdiAmplifier;
using sim::SimulatedFtdiChip;
using Zq1d = Probe<TravikMirelZQ1D_V04>;

constexpr uint16_t SwitchWordsOpcode = 0x0801;
constexpr uint16_t RegistersOpcode = 0x0802;
constexpr uint16_t FwResetOpcode = 0x0803;
// The nine compensation bits of switch word 0.
constexpr uint16_t CompensationBits = 0x02FF;

// The connect fixture shared with the other FTDI models' tests.
class ZQ1DConnect : public FtdiModelConnect { };

TEST_F(ZQ1DConnect, EachRevisionConnectsThroughTheFactoryStreamsAndDisconnects)
{
    struct Case {
        DeviceTypes_t type;
        std::function<void()> buildProbe;
    };
    // clang-format off
    const Case cases[] = {
        {TypeMirelZQ1D_V04, [this] { buildProbe<TravikMirelZQ1D_V04>(TypeMirelZQ1D_V04); }},
        {TypeMirelZQ1D_V03, [this] { buildProbe<TravikMirelZQ1D_V03>(TypeMirelZQ1D_V03); }},
        {TypeMirelZQ1D_V02, [this] { buildProbe<TravikMirelZQ1D_V02>(TypeMirelZQ1D_V02); }},
        {TypeMirelZQ1D_V01, [this] { buildProbe<TravikMirelZQ1D_V01>(TypeMirelZQ1D_V01); }},
        {TypeMirelZQ1D_V00, [this] { buildProbe<TravikMirelZQ1D_V00>(TypeMirelZQ1D_V00); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SimulatedDeviceRegistry::global().clear();
        const std::shared_ptr<SimulatedFtdiChip> chip = attachChipOfType(c.type);
        ASSERT_NE(chip, nullptr);
        const std::shared_ptr<SimulatedFtdiAmplifier> amplifier = chip->amplifier();
        c.buildProbe();

        ASSERT_EQ(connectDevice(chip->serial()), Success);
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(chip->isChannelOpen('B'));
        // The default configuration: the first rate, the +-200 pA range,
        // the holding voltage 0 in registers 8 and 9, and the compensation
        // registers, which differ from the caches, sent once as zeros.
        EXPECT_EQ(amplifier->samplingRateHz(), 1220.703125);
        EXPECT_EQ(amplifier->currentPicoampsPerCode(), 200.0 / 32768.0);
        EXPECT_EQ(amplifier->registers().at(8), 0);
        EXPECT_EQ(amplifier->registers().at(9), 0);
        bool zeroCodesSent = false;
        for (const SimulatedFtdiAmplifier::ReceivedFrame& f :
            amplifier->receivedFrames(RegistersOpcode)) {
            zeroCodesSent = zeroCodesSent
                || f.payload == std::vector<uint16_t>{0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
        }
        EXPECT_TRUE(zeroCodesSent);
        for (const SimulatedFtdiAmplifier::ReceivedFrame& f :
            amplifier->receivedFrames(SwitchWordsOpcode)) {
            EXPECT_EQ(f.payload.size(), amplifier->model().switchWordsNum);
        }

        // One voltage and one current value per sample.
        const uint32_t values = readData();
        EXPECT_GT(values, 0u);
        EXPECT_EQ(values % 2, 0u);

        // Range and rate follow.
        EXPECT_EQ(run([&] { return device->setVcCurrentRange(3, true); }), Success);
        EXPECT_EQ(amplifier->currentPicoampsPerCode(), 200000.0 / 32768.0);
        EXPECT_EQ(run([&] { return device->setSamplingRate(4, true); }), Success);
        EXPECT_EQ(amplifier->samplingRateHz(), 50000.0);
        EXPECT_GT(readData(), 0u);

        ErrorCodes_t disconnected = ErrorUnknown;
        drive([&] { disconnected = device->disconnect(); });
        EXPECT_EQ(disconnected, Success);
        delete device;
        device = nullptr;
        EXPECT_FALSE(chip->isChannelOpen('B'));
        EXPECT_EQ(probesAlive(), 0);
        ModelCatalogue::resetModelCreators();
    }
}

TEST_F(ZQ1DConnect, TheCrossWiredBoardIsBuiltDirectlyAndTalksOnChannelA)
{
    sim::SimulatedFtdiAmplifierModel description;
    ASSERT_TRUE(sim::SimulatedFtdiAmplifierCatalogue::find(TypeMirelWenz, description));
    auto chip = std::make_shared<SimulatedFtdiChip>("WENZ0001",
        DeviceIdentity_t{
            description.deviceVersion, description.deviceSubversion, description.fwVersion});
    chip->setSpiChannel(description.spiChannel);
    auto amplifier = std::make_shared<SimulatedFtdiAmplifier>(description, 5);
    chip->connectAmplifier(amplifier);
    ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(chip));

    device = new Probe<TravikMirelWenz>("WENZ0001");
    ASSERT_EQ(run([&] { return device->connect("FW/"); }), Success);
    EXPECT_TRUE(chip->isChannelOpen('A'));
    EXPECT_FALSE(chip->isChannelOpen('B'));
    EXPECT_EQ(amplifier->samplingRateHz(), 1220.703125);
    EXPECT_GT(readData(), 0u);
}

TEST_F(ZQ1DConnect, TheFactoryRefusesAHeldPointerAndAnUnknownIdentityBuildingNothing)
{
    const std::shared_ptr<SimulatedFtdiChip> chip = attachChipOfType(TypeMirelZQ1D_V04);
    ASSERT_NE(chip, nullptr);
    buildProbe<TravikMirelZQ1D_V04>(TypeMirelZQ1D_V04);

    TravikMirelZQ1D_V04 held("HELD0001");
    MessageDispatcher* pointer = &held;
    // The family's factory (the library's entry point empties the pointer
    // before it asks a back end).
    EXPECT_EQ(run([&] { return TravikFtdiDevice::connectDevice(chip->serial(), pointer, "FW/"); }),
        ErrorDeviceAlreadyConnected);
    EXPECT_EQ(pointer, &held);
    EXPECT_EQ(probesAlive(), 0);
    EXPECT_FALSE(chip->isChannelOpen('B'));

    chip->setIdentity({99, 1, 1});
    MessageDispatcher* none = nullptr;
    EXPECT_EQ(run([&] { return MessageDispatcher::connectDevice(chip->serial(), none, "FW/"); }),
        ErrorDeviceTypeNotRecognized);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(probesAlive(), 0);
}

TEST_F(ZQ1DConnect, AFailedConnectLeavesNoObjectNoThreadAndAClosedLink)
{
    const std::shared_ptr<SimulatedFtdiChip> chip = attachChipOfType(TypeMirelZQ1D_V04);
    ASSERT_NE(chip, nullptr);
    buildProbe<TravikMirelZQ1D_V04>(TypeMirelZQ1D_V04);
    // The amplifier never answers a firmware reset.
    chip->amplifier()->refuseFrames(-1, FwResetOpcode);

    EXPECT_EQ(connectDevice(chip->serial()), ErrorDeviceFwResetFailed);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(probesAlive(), 0);
    EXPECT_EQ(clock->blockedThreads(), 0u);
    EXPECT_FALSE(chip->isChannelOpen('A'));
    EXPECT_FALSE(chip->isChannelOpen('B'));

    // The same chip connects once it answers.
    chip->amplifier()->refuseFrames(0, FwResetOpcode);
    EXPECT_EQ(connectDevice(chip->serial()), Success);
    EXPECT_NE(device, nullptr);
}

TEST_F(ZQ1DConnect, AChipReadyAtOnceLetsTheConnectionSkipItsHardwareWaits)
{
    using std::chrono::milliseconds;
    const std::shared_ptr<SimulatedFtdiChip> chip = attachChipOfType(TypeMirelZQ1D_V04);
    ASSERT_NE(chip, nullptr);
    buildProbe<TravikMirelZQ1D_V04>(TypeMirelZQ1D_V04);
    for (bool ready : {false, true}) {
        SCOPED_TRACE(ready);
        chip->setReadyAtOnce(ready);
        clock->clearSleepLog();
        ASSERT_EQ(connectDevice(chip->serial()), Success);
        // The settling after the default configuration (500 ms) is slept
        // only for a chip that does not report ready.
        const std::vector<Clock::duration> sleeps = clock->sleepLog();
        const bool settled
            = std::find(sleeps.begin(), sleeps.end(), milliseconds(500)) != sleeps.end();
        EXPECT_EQ(settled, !ready);
        EXPECT_TRUE(chip->reportsReady() == ready);
        drive([&] { device->disconnect(); });
        delete device;
        device = nullptr;
    }
}

// A connected reference model with test access.
class ZQ1DConnected : public ZQ1DConnect {
protected:
    void SetUp() override
    {
        ZQ1DConnect::SetUp();
        chip = attachChipOfType(TypeMirelZQ1D_V04);
        ASSERT_NE(chip, nullptr);
        amplifier = chip->amplifier();
        buildProbe<TravikMirelZQ1D_V04>(TypeMirelZQ1D_V04);
        ASSERT_EQ(connectDevice(chip->serial()), Success);
        model = dynamic_cast<Zq1d*>(device);
        ASSERT_NE(model, nullptr);
    }

    // Sets the enables of compensation types 0, 1 and 2 of channel 0
    // directly (no family operation switches type 2), then switches the
    // voltage-clamp group through the family, which sends the bits.
    ErrorCodes_t applyEnables(bool group, bool cp, bool cm, bool rs)
    {
        model->compensationsEnableFlags[0] = {cp};
        model->compensationsEnableFlags[1] = {cm};
        model->compensationsEnableFlags[2] = {rs};
        return run([&] { return device->enableVcCompensations(group, true); });
    }
    uint16_t compensationBits() const { return amplifier->switchWords().at(0) & CompensationBits; }
    std::size_t registerFrames() const { return amplifier->receivedFrames(RegistersOpcode).size(); }

    std::shared_ptr<SimulatedFtdiChip> chip;
    std::shared_ptr<SimulatedFtdiAmplifier> amplifier;
    Zq1d* model = nullptr;
};

TEST_F(ZQ1DConnected, EachCombinationOfEnablesReachesTheAmplifierAsItsNineBits)
{
    struct Case {
        bool cp, cm, rs;
        uint16_t bits;
    };
    // The bits each combination sets: CfastEN 0x0001, AUX_Cslow 0x0002,
    // ExtCAP_Cslow 0x0004, VcInt 0x0010, VcPIN 0x0020, RsIN 0x0040, AN_OUT
    // 0x0080, VcmForce2 0x0200.
    // clang-format off
    const Case cases[] = {
        {false, false, false, 0x0010 | 0x0200},
        {true,  false, false, 0x0001 | 0x0010 | 0x0200},
        {false, true,  false, 0x0002 | 0x0020 | 0x0004 | 0x0040},
        {true,  true,  false, 0x0001 | 0x0002 | 0x0020 | 0x0004 | 0x0040},
        {false, false, true,  0x0080 | 0x0020 | 0x0040 | 0x0200},
        {true,  false, true,  0x0001 | 0x0080 | 0x0020 | 0x0040 | 0x0200},
        {false, true,  true,  0x0002 | 0x0080 | 0x0020 | 0x0004 | 0x0040},
        {true,  true,  true,  0x0001 | 0x0002 | 0x0080 | 0x0020 | 0x0004 | 0x0040},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cp << c.cm << c.rs);
        ASSERT_EQ(applyEnables(true, c.cp, c.cm, c.rs), Success);
        EXPECT_EQ(compensationBits(), c.bits);
        // The other bits of the word keep their meaning (the range bits).
        EXPECT_EQ(amplifier->switchWords().at(0) & 0x3800, 0);
    }

    // With the group off, combination 0 whatever was asked, and every
    // register code 0.
    ASSERT_EQ(
        run([&] { return device->setCompensationValues({0}, U_CpVc, {3.0}, true); }), Success);
    ASSERT_EQ(run([&] { return device->setCompensationValues({0}, U_Cm, {50.0}, true); }), Success);
    EXPECT_EQ(amplifier->registers().at(0), 4);
    EXPECT_NE(amplifier->registers().at(1), 0);
    ASSERT_EQ(applyEnables(false, true, true, true), Success);
    EXPECT_EQ(compensationBits(), 0x0210);
    for (uint16_t k = 0; k < 6; ++k) {
        EXPECT_EQ(amplifier->registers().at(k), 0) << k;
    }
}

TEST_F(ZQ1DConnected, RefusedCompensationValuesKeepTheControlAndAcceptedOnesAreCoded)
{
    ASSERT_EQ(run([&] { return device->enableVcCompensations(true, true); }), Success);
    ASSERT_EQ(
        run([&] { return device->enableCompensation({0}, CompCfast, {true}, true); }), Success);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double refused : {11.625, -1.0, nan, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(refused);
        const std::size_t frames = registerFrames();
        EXPECT_EQ(run([&] { return device->setCompensationValues({0}, U_CpVc, {refused}, true); }),
            ErrorValueOutOfRange);
        EXPECT_EQ(model->compensationControls[U_CpVc][0].value, 0.0);
        EXPECT_EQ(model->compValueMatrix[0][U_CpVc], 0.0);
        EXPECT_EQ(registerFrames(), frames);
    }
    EXPECT_EQ(
        run([&] { return device->setCompensationValues({0}, U_CpVc, {11.25}, true); }), Success);
    EXPECT_EQ(amplifier->registers().at(0), 15);
    EXPECT_EQ(model->compValueMatrix[0][U_CpVc], 11.25);
}

TEST_F(ZQ1DConnected, ARangeChangeReportsARefusedRegisterResendAndSkipsOneTheRangeCannotTake)
{
    // Series-resistance correction on (type 2 directly), 10 MOhm at 100 %.
    model->compensationsEnableFlags[2] = {true};
    ASSERT_EQ(run([&] { return device->enableVcCompensations(true, true); }), Success);
    ASSERT_EQ(run([&] { return device->setCompensationValues({0}, U_Rs, {10.0}, true); }), Success);
    ASSERT_EQ(
        run([&] { return device->setCompensationValues({0}, U_RsCp, {100.0}, true); }), Success);
    EXPECT_EQ(amplifier->registers().at(3), 5); // 1023 x 10 / 2250

    // +-2 nA (Rmax 225 MOhm): the correction code changes; the amplifier
    // refuses the registers after taking the range.
    amplifier->refuseFrames(-1, RegistersOpcode);
    EXPECT_EQ(run([&] { return device->setVcCurrentRange(1, true); }), ErrorSendMessageFailed);
    EXPECT_EQ(model->selectedVcCurrentRangeIdx(), 1u);
    EXPECT_EQ(amplifier->currentPicoampsPerCode(), 2000.0 / 32768.0);
    EXPECT_EQ(model->rsCorrRegisterCache(), std::vector<uint16_t>{5});
    EXPECT_EQ(amplifier->registers().at(3), 5);

    // Taken again, the code follows the range.
    amplifier->refuseFrames(0, RegistersOpcode);
    EXPECT_EQ(run([&] { return device->setVcCurrentRange(1, true); }), Success);
    EXPECT_EQ(amplifier->registers().at(3), 45); // 1023 x 10 / 225

    // +-200 nA (Rmax 2.25 MOhm) cannot correct 10 MOhm: the range changes,
    // the registers stay as they were and the change succeeds.
    const std::size_t frames = registerFrames();
    EXPECT_EQ(run([&] { return device->setVcCurrentRange(3, true); }), Success);
    EXPECT_EQ(model->selectedVcCurrentRangeIdx(), 3u);
    EXPECT_EQ(registerFrames(), frames);
    EXPECT_EQ(amplifier->registers().at(3), 45);
}

TEST_F(ZQ1DConnected, TheHoldingVoltageReachesItsRegistersAndTheReadingsShowIt)
{
    // The amplifier's voltage readings leave the holding voltage out; the
    // model adds it back.
    EXPECT_NEAR(meanVoltageCodes(200), 0.0, 1.0);
    ASSERT_EQ(run([&] {
        return device->setHoldingVoltageTuner({0}, {Measurement_t(-20.0, PrefixMilli, "V")}, true);
    }),
        Success);
    EXPECT_EQ(amplifier->registers().at(8), static_cast<uint16_t>(-20));
    EXPECT_EQ(amplifier->registers().at(9), 0xFFFF);
    EXPECT_NEAR(meanVoltageCodes(200), -20.0, 1.0);
}

} // namespace
} // namespace tavu_test

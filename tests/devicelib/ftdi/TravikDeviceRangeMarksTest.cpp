// Range changes of an FTDI amplifier carried with its data: the simulated
// single-channel amplifier measures a steady 1 nA while its data wait in the
// device's queue, the current range changes, and the rows are taken only
// afterwards. Converted the way the acquisition producer converts them,
// every row must read 1 nA: those made before the amplifier took the range
// in the old range's units, the others in the new one's, also through the
// data filter, whose history spans the change.

#include "devicelib/core/Clock.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/core/RangeMarks.h"
#include "devicelib/ftdi/models/TravikConnectFixture.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V04.h"
#include "devicelib/ftdi/models/TravikModelProbe.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace tavu_test {
namespace {

constexpr uint16_t SwitchWordsOpcode = 0x0801;
// The model's voltage-clamp current ranges +-2 nA and +-20 nA.
constexpr uint16_t TwoNanoamps = 1;
constexpr uint16_t TwentyNanoamps = 2;

// The current rows taken, converted as the producer converts them, with
// the sample index of each (from the data messages' counter).
struct Taken {
    std::vector<double> nanoamps;
    std::vector<uint64_t> samples;
    // The sample indexes from which marks took effect.
    std::vector<uint64_t> markSamples;
};

class TravikDeviceRangeMarks : public FtdiModelConnect {
protected:
    void connectSteadyCell()
    {
        chip = attachChipOfType(TypeMirelZQ1D_V04);
        ASSERT_NE(chip, nullptr);
        amplifier = chip->amplifier();
        buildProbe<TravikMirelZQ1D_V04>(TypeMirelZQ1D_V04);
        ASSERT_EQ(connectDevice(chip->serial()), Success);
        ASSERT_NE(device, nullptr);
        amplifier->setCell(0, steadyOneNanoampCell());
        ASSERT_EQ(run([&] { return device->setVcCurrentRange(TwoNanoamps, true); }), Success);
        // The rows of the default range go by.
        wait(100ms);
        take(50);
    }

    // The rows of about 0.4 s wait in the +-2 nA range, the range changes,
    // and 0.4 s more come in the +-20 nA range; then the rows are taken.
    void changeRangeWhileRowsWait()
    {
        drive([&] { device->purgeData(); });
        wait(400ms);
        ASSERT_EQ(run([&] { return device->setVcCurrentRange(TwentyNanoamps, true); }), Success);
        wait(400ms);

        const Taken t = take(800);
        ASSERT_GE(t.nanoamps.size(), 800u);
        // Both ranges are in the data.
        const std::vector<SimulatedFtdiAmplifier::CodeSizeChange> changes
            = amplifier->codeSizeChanges();
        ASSERT_FALSE(changes.empty());
        const uint64_t boundary = changes.back().firstSample;
        ASSERT_GT(boundary, t.samples.front());
        ASSERT_LT(boundary, t.samples.back());

        std::size_t first = 0;
        EXPECT_EQ(wrongRows(t, &first), 0u)
            << "rows at a wrong scale, the first at sample "
            << (first < t.samples.size() ? t.samples[first] : 0)
            << "; the amplifier took the range at sample " << boundary;
        // The change is marked at the very sample where the amplifier took
        // it.
        ASSERT_EQ(t.markSamples.size(), 1u);
        EXPECT_EQ(t.markSamples[0], boundary);
    }

    // Lets the amplifier stream for d of device time, nothing consumed.
    void wait(Clock::duration d)
    {
        drive([&] { deviceClock().sleepFor(d); });
    }

    // Takes the data messages until rows rows arrived, converting each row
    // with the resolution of the range it was made in where the device
    // marks its range changes, otherwise (as before) with the present one.
    Taken take(std::size_t rows)
    {
        Taken t;
        std::vector<int16_t> data(TravikDevice::RxDataValuesNum);
        double voltageRes = 0.0;
        double currentRes = 0.0;
        device->getDataResolutions(voltageRes, currentRes);
        drive([&] {
            for (int calls = 0; t.nanoamps.size() < rows && calls < 1000; ++calls) {
                RxOutput_t out;
                if (device->getNextMessage(out, data.data()) != Success
                    || out.msgTypeId != MsgTypeIdAcquisitionData) {
                    continue;
                }
                const uint32_t n = out.dataLen / 2;
                const uint64_t deviceFirst = device->getDeliveredDataRows() - n;
                for (uint32_t r = 0; r < n; ++r) {
                    if (device->carriesRangeMarks()) {
                        RangeMark_t mark;
                        while (device->takeRangeMark(deviceFirst + r + 1, mark)) {
                            currentRes = mark.currentResolution;
                            t.markSamples.push_back(out.firstWord + (mark.row - deviceFirst));
                        }
                    } else {
                        double present = 0.0;
                        const int16_t one = 1;
                        device->convertCurrentValues(&one, &present, 1);
                        currentRes = present;
                    }
                    t.nanoamps.push_back(data[2 * r + 1] * currentRes);
                    t.samples.push_back(out.firstWord + r);
                }
            }
        });
        return t;
    }

    // Rows taken that do not read 1 nA; the first such row in *first.
    static std::size_t wrongRows(const Taken& t, std::size_t* first)
    {
        std::size_t wrong = 0;
        *first = t.nanoamps.size();
        for (std::size_t r = 0; r < t.nanoamps.size(); ++r) {
            if (std::fabs(t.nanoamps[r] - 1.0) > 0.01) {
                *first = std::min(*first, r);
                ++wrong;
            }
        }
        return wrong;
    }

    std::shared_ptr<sim::SimulatedFtdiChip> chip;
    std::shared_ptr<SimulatedFtdiAmplifier> amplifier;
};

TEST_F(TravikDeviceRangeMarks, RowsTakenAfterARangeChangeKeepTheRangeTheyWereMadeIn)
{
    connectSteadyCell();
    changeRangeWhileRowsWait();
}

TEST_F(TravikDeviceRangeMarks, TheFilterCarriesItsHistoryAcrossARangeChange)
{
    // A downsampling ratio of 4 puts the anti-aliasing low-pass on the
    // currents; its history spans the change.
    connectSteadyCell();
    ASSERT_EQ(device->setDownsamplingRatio(4), Success);
    wait(100ms);
    take(50);
    changeRangeWhileRowsWait();
}

TEST_F(TravikDeviceRangeMarks, ARangeTheAmplifierRefusesLeavesTheDataInTheOldRange)
{
    connectSteadyCell();
    drive([&] { device->purgeData(); });
    wait(200ms);
    // Neither taken nor acknowledged, however often it is sent.
    amplifier->refuseFrames(-1, SwitchWordsOpcode);
    EXPECT_EQ(run([&] { return device->setVcCurrentRange(TwentyNanoamps, true); }),
        ErrorSendMessageFailed);
    amplifier->refuseFrames(0, SwitchWordsOpcode);
    // The next acknowledgement belongs to another command.
    EXPECT_EQ(run([&] { return static_cast<TravikDevice*>(device)->ping(); }), Success);
    wait(400ms);

    // Rows from before the command to well after the ping.
    const Taken t = take(1700);
    ASSERT_GE(t.nanoamps.size(), 1700u);
    std::size_t first = 0;
    EXPECT_EQ(wrongRows(t, &first), 0u) << "the first at sample " << t.samples[first];
    EXPECT_TRUE(t.markSamples.empty());
    double voltageRes = 0.0;
    double currentRes = 0.0;
    device->getDataResolutions(voltageRes, currentRes);
    EXPECT_DOUBLE_EQ(currentRes, 0.00006103515625);
}

} // namespace
} // namespace tavu_test

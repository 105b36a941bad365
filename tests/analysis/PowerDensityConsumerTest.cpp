// The power-density consumer: configuration from window, rate and ratio,
// the frequency range it reports, nothing computed while a window holds
// fewer than two samples, and spectra from ring rows on its own thread.

#include "analysis/PowerDensityConsumer.h"
#include "analysis/RingRows.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"
#include "support/Eventually.h"

#include <mutex>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

using tavu_test::eventually;
using tavu_test::FakeDevice;
using tavu_test::publishRows;

namespace {

class SpectrumProbe : public SpectrumConsumer {
public:
    using SpectrumConsumer::refreshPlotSettings;
    using SpectrumConsumer::SpectrumConsumer;
};

// What a consumer sent, from whichever thread.
struct SpectrumLog {
    explicit SpectrumLog(SpectrumConsumer& consumer)
    {
        QObject::connect(&consumer, &PlotConsumer::setPlotData, [this](PlotMessage message) {
            std::lock_guard<std::mutex> lock(mutex);
            if (const auto* data = std::get_if<SpectrumPlotData>(&message)) {
                last = *data;
            }
        });
        QObject::connect(
            &consumer, &SpectrumConsumer::sigRangeUpdate, [this](RangedMeasurement_t range) {
                std::lock_guard<std::mutex> lock(mutex);
                ranges.push_back(range);
            });
        QObject::connect(&consumer, &PlotConsumer::plotDataUpdated, [this] { ++updates; });
    }
    SpectrumPlotData lastData()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return last;
    }
    std::vector<RangedMeasurement_t> rangesSent()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ranges;
    }
    std::mutex mutex;
    SpectrumPlotData last;
    std::vector<RangedMeasurement_t> ranges;
    std::atomic<int> updates{0};
};

const double pi = std::acos(-1.0);

class SpectrumConsumerTest : public ::testing::Test {
protected:
    FakeDevice device{2, 2};
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};
};

} // namespace

TEST_F(SpectrumConsumerTest, TheDefaultRateComputesNothingUntilARateGivesBins)
{
    SpectrumProbe consumer(&facade, &producer);
    SpectrumLog log(consumer);
    consumer.onIntegrationWindowChanged(Measurement_t(1.0, PrefixNone, "s"));
    consumer.refreshPlotSettings();
    // 1 Hz for 1 s: one sample per window.
    EXPECT_TRUE(log.rangesSent().empty());
    EXPECT_EQ(consumer.transform()->bins(), 0);

    consumer.onSamplingRateChanged(Measurement_t(1.0, PrefixKilo, "Hz"));
    consumer.refreshPlotSettings();
    ASSERT_EQ(log.rangesSent().size(), 1u);
    const RangedMeasurement_t r = log.rangesSent().back();
    EXPECT_EQ(r.min, 1.0);
    EXPECT_EQ(r.max, 500.0);
    EXPECT_EQ(r.step, 1.0);
    EXPECT_EQ(r.prefix, PrefixNone);
    EXPECT_EQ(r.unit, "Hz");
    EXPECT_EQ(log.lastData().bins, 500);
    ASSERT_EQ(log.lastData().spectra.size(), 2u);

    // 10 kHz with a ratio of 10 and a window of 0.5 s: 500 samples, bins of
    // 2 Hz.
    consumer.onDownsamplingRatioChanged(10);
    consumer.onSamplingRateChanged(Measurement_t(10.0, PrefixKilo, "Hz"));
    consumer.onIntegrationWindowChanged(Measurement_t(500.0, PrefixMilli, "s"));
    consumer.refreshPlotSettings();
    ASSERT_EQ(log.rangesSent().size(), 2u);
    EXPECT_EQ(log.rangesSent().back().min, 2.0);
    EXPECT_EQ(log.rangesSent().back().max, 500.0);
    EXPECT_EQ(log.rangesSent().back().step, 2.0);
    EXPECT_EQ(log.lastData().bins, 250);

    // A window that gives one sample: no range, the view keeps its bins.
    consumer.onIntegrationWindowChanged(Measurement_t(1.0, PrefixMilli, "s"));
    consumer.refreshPlotSettings();
    EXPECT_EQ(log.rangesSent().size(), 2u);
    EXPECT_EQ(log.lastData().bins, 250);
    EXPECT_EQ(consumer.transform()->bins(), 0);
}

TEST_F(SpectrumConsumerTest, TheConsumerThreadComputesTheSpectraOfSwitchedOnChannels)
{
    SpectrumProbe consumer(&facade, &producer);
    SpectrumLog log(consumer);
    consumer.onSamplingRateChanged(Measurement_t(1.0, PrefixKilo, "Hz"));
    consumer.onIntegrationWindowChanged(Measurement_t(1.0, PrefixNone, "s"));
    consumer.setMaxPlotPoints(SpectrumConsumer::MaxPoints);
    consumer.onPlotChannels({1}, false);
    consumer.onStartConsuming();
    ASSERT_TRUE(consumer.isRunning());
    // Current channel 0 (column 2): a cosine of amplitude 2 at 100 Hz.
    publishRows(1000, [](uint64_t w, uint32_t c) {
        return c == 2 ? 2.0 * std::cos(2.0 * pi * 100.0 * static_cast<double>(w % 1000) / 1000.0)
                      : 1.0;
    });
    EXPECT_TRUE(eventually([&] { return log.updates.load() > 0; }));
    consumer.onStopConsuming();
    const SpectrumPlotData data = log.lastData();
    ASSERT_EQ(data.bins, 500);
    std::lock_guard<std::mutex> locker(*data.guard.mutex);
    EXPECT_NEAR(data.spectra[0][99], 2.0, 0.01);
    EXPECT_EQ(data.frequencies[99], 100.0);
    // Channel 1 is switched off: nothing computed.
    for (int k = 0; k < data.bins; ++k) {
        EXPECT_EQ(data.spectra[1][k], 0.0) << k;
    }
}

// A ring whose writer marks the rows' resolutions hands the consumer blocks
// of codes (and, across a change of the current resolution, blocks of
// values). Reads that end inside segments and a change of resolution within
// a segment give, bit for bit, the spectra of the converted rows added as
// values; a channel switched off stays at zero.
TEST(SpectrumConsumerCodesTest, BlocksOfCodesGiveTheSpectraOfTheirConvertedValues)
{
    constexpr uint32_t voltages = 2;
    constexpr uint32_t currents = 14;
    constexpr uint32_t channels = voltages + currents;
    FakeDevice device{voltages, currents};
    device.setCarriesRangeMarks(true);
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};

    struct Reader : SpectrumProbe {
        using DeviceDataConsumer::takeDataHook;
        using SpectrumConsumer::readStep;
        using SpectrumProbe::SpectrumProbe;
    };
    Reader consumer(&facade, &producer);
    // 4080 Hz for 1 s: two segments of 2040 samples.
    consumer.onSamplingRateChanged(Measurement_t(4080.0, PrefixNone, "Hz"));
    consumer.onIntegrationWindowChanged(Measurement_t(1.0, PrefixNone, "s"));
    consumer.onPlotChannels({5}, false);
    consumer.refreshPlotSettings();
    ASSERT_EQ(consumer.transform()->segmentLength(), 2040);
    ASSERT_EQ(consumer.transform()->segments(), 2);
    ASSERT_TRUE(consumer.takeDataHook());

    PowerDensityTransform reference(static_cast<int>(currents), SpectrumConsumer::MaxPoints);
    ASSERT_TRUE(reference.configureTransform(4080.0, 1.0));
    std::vector<bool> enabled(currents, true);
    enabled[5] = false;

    uint32_t noise = 91;
    std::vector<int16_t> raw(channels);
    std::vector<double> data(channels);
    std::vector<double> converted;
    const auto publish = [&](int rows, double currentStep, bool mark) {
        const uint64_t first = DeviceDataBuffer::writeCount();
        if (mark) {
            DeviceDataBuffer::recordRangeMark({first, 0.5, currentStep});
        }
        DeviceDataBuffer::beginWrite(first + static_cast<uint64_t>(rows));
        for (int r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < channels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double tone
                    = 3000.0 * std::cos(2.0 * pi * 20.0 * (c + 1) * (first + r) / 4080.0);
                raw[c] = static_cast<int16_t>(static_cast<int>(noise >> 22) - 512 + tone);
                data[c] = raw[c] * (c < voltages ? 0.5 : currentStep);
            }
            DeviceDataBuffer::storeRawRows(first + static_cast<uint64_t>(r), raw.data(), 1);
            DeviceDataBuffer::storeDataRows(first + static_cast<uint64_t>(r), data.data(), 1);
            converted.insert(converted.end(), data.begin() + voltages, data.end());
        }
        DeviceDataBuffer::publish(first + static_cast<uint64_t>(rows));
        EXPECT_EQ(consumer.readStep().rows, static_cast<std::size_t>(rows));
        reference.addRows(converted.data(), static_cast<std::size_t>(rows),
            static_cast<int>(currents), 0, enabled);
        converted.clear();
    };
    publish(1500, 0.3, true);
    publish(901, 0.3, false);
    publish(700, 0.45, true);
    publish(979, 0.45, false);
    ASSERT_EQ(reference.segmentIndex(), 0);
    ASSERT_EQ(reference.sampleCount(), 0);

    for (uint32_t c = 0; c < currents; ++c) {
        SCOPED_TRACE(c);
        const double* got = consumer.transform()->arrays()->spectra[c];
        const double* want = reference.arrays()->spectra[c];
        int differing = 0;
        for (int k = 0; k < 1020; ++k) {
            differing += got[k] != want[k] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
        // The channel's tone, 20 (c + 1) Hz, in bins of 2 Hz.
        EXPECT_EQ(got[10 * (c + 1) - 1] > 1.0, enabled[c]);
    }
}

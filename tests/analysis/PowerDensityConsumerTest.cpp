// The power-density consumer: configuration from window, rate and ratio,
// the frequency range it reports, nothing computed while a window holds
// fewer than two samples, and spectra from ring rows on its own thread.

#include "analysis/PowerDensityConsumer.h"
#include "analysis/RingRows.h"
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

// Throughput of the received-sample path of a 384-channel amplifier: every
// sample row holds 384 voltage and 384 current values. The device filters
// each value (first-order filter, one step per value, the history position
// flipped per row) and rounds it back to 16 bits; the application's producer
// then converts each row to physical values. Reported in samples (values)
// per second.

#include "support/InertDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kVoltageChannels = 384;
constexpr uint16_t kCurrentChannels = 384;
constexpr uint16_t kChannels = kVoltageChannels + kCurrentChannels;
constexpr int kRows = 256;

class BenchDevice : public tavu_test::InertDevice {
public:
    BenchDevice()
        : tavu_test::InertDevice("BENCH00001")
    {
        voltageChannelsNum = kVoltageChannels;
        currentChannelsNum = kCurrentChannels;
        totalChannelsNum = kChannels;
        totalBoardsNum = 24;
        voltageResolution = 0.0625;
        currentResolution = 0.001;
        samplingRate = Measurement_t(5.0, PrefixKilo, "Hz");
        integrationStep = Measurement_t(200.0, PrefixMicro, "s");
        createChannelData();
        // A 500 Hz low-pass on both kinds of samples.
        rawDataFilterActiveFlag = true;
        rawDataFilterVoltageFlag = true;
        rawDataFilterCurrentFlag = true;
        rawDataFilterCutoffFrequency = Measurement_t(500.0, PrefixNone, "Hz");
        computeFilterCoefficients();
    }
    ~BenchDevice() override { destroyChannelData(); }

    // Filters one block of rows in place, as the received-data path does.
    void filterBlock(int16_t* samples, int rows)
    {
        for (int row = 0; row < rows; ++row) {
            int16_t* s = samples + static_cast<std::size_t>(row) * kChannels;
            for (uint16_t k = 0; k < kVoltageChannels; ++k) {
                s[k] = static_cast<int16_t>(std::lround(applyFilter(k, s[k], iirVNum, iirVDen)));
            }
            for (uint16_t k = kVoltageChannels; k < kChannels; ++k) {
                s[k] = static_cast<int16_t>(std::lround(applyFilter(k, s[k], iirINum, iirIDen)));
            }
            iirOff = static_cast<uint16_t>(1 - iirOff);
        }
    }
};

std::vector<int16_t> noisyBlock()
{
    std::mt19937 generator(42);
    std::uniform_int_distribution<int> noise(-2000, 2000);
    std::vector<int16_t> block(static_cast<std::size_t>(kRows) * kChannels);
    for (int16_t& s : block) {
        s = static_cast<int16_t>(noise(generator));
    }
    return block;
}

// Converts every row the way the producer does: the voltage values, then
// the current values.
void convertBlock(BenchDevice& device, const int16_t* samples, double* out, int rows)
{
    for (int row = 0; row < rows; ++row) {
        const std::size_t base = static_cast<std::size_t>(row) * kChannels;
        device.convertVoltageValues(samples + base, out + base, kVoltageChannels);
        device.convertCurrentValues(
            samples + base + kVoltageChannels, out + base + kVoltageChannels, kCurrentChannels);
    }
}

void BM_ConvertSamples(benchmark::State& state)
{
    BenchDevice device;
    const std::vector<int16_t> block = noisyBlock();
    std::vector<double> out(block.size());
    for (auto _ : state) {
        convertBlock(device, block.data(), out.data(), kRows);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(block.size()));
    state.SetLabel("384+384 channels, samples/s");
}
BENCHMARK(BM_ConvertSamples);

void BM_FilterAndConvertSamples(benchmark::State& state)
{
    BenchDevice device;
    const std::vector<int16_t> source = noisyBlock();
    std::vector<int16_t> block(source.size());
    std::vector<double> out(block.size());
    for (auto _ : state) {
        state.PauseTiming();
        block = source;
        state.ResumeTiming();
        device.filterBlock(block.data(), kRows);
        convertBlock(device, block.data(), out.data(), kRows);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(block.size()));
    state.SetLabel("384+384 channels, samples/s");
}
BENCHMARK(BM_FilterAndConvertSamples);

} // namespace

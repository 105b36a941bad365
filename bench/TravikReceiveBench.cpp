// The received-data path of an FTDI amplifier with 8 voltage and 8 current
// channels, the family's fastest stream (200 kHz):
//
// BM_ParseAndGetNextMessage: the receive side's frame parsing (the byte ring,
// the frame parser, the receive queue and its data ring) and getNextMessage
// handing the samples out, on one core, over a stream of data frames of at
// most 122 words (7 samples of 16 values each, as the amplifier sends
// them), drained every 64 KiB. Reported in bytes of the device stream per
// second, next to BM_MemcpyOfTheSameBytes; x_stream is the rate as a
// multiple of the 200 kHz stream (about 6.9 MB/s with the framing; 6.4 MB/s
// of samples). The goal is at least 3.
//
// BM_StreamThroughTheLink: the real path with its threads against the
// simulated amplifier (the D2XX substitute, the receive loop, the handover
// to the consumer thread that calls getNextMessage), on a device clock that
// runs `speed` times faster than real time, so that the amplifier streams
// speed times the 200 kHz stream. Over half a second of real time it
// reports
//   stream_ratio  samples delivered per real second / 200 kHz: equal to
//                 speed while the path keeps up;
//   lost_samples  gaps in the samples' counters (frames the amplifier's
//                 FIFO dropped or the receive loop lost);
//   loss_messages data-loss messages handed out.
// The amplifier's own work (making the signals and the frames) runs on the
// receive thread and is counted in; it takes most of that thread's time,
// so this path saturates well below BM_ParseAndGetNextMessage.

#include "FastClock.h"
#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/TestFtdiModel.h"
#include "devicelib/ftdi/wire/TravikFrame.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifier.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t Channels = 8;
constexpr uint16_t ValuesPerSample = 2 * Channels;
constexpr uint16_t MaxDataWords = 122;
// Whole samples in a frame: counter, samples, count word.
constexpr uint32_t SamplesPerFrame = (MaxDataWords - 3) / ValuesPerSample;
constexpr uint32_t FrameWords = 2 + SamplesPerFrame * ValuesPerSample + 1;
constexpr double StreamRateHz = 200e3;
constexpr double StreamBytesPerSecond
    = StreamRateHz / SamplesPerFrame * TravikFrameBuilder::frameBytes(FrameWords);
constexpr uint32_t StreamBytes = 8u << 20;
constexpr uint32_t DrainEveryBytes = 64u << 10;

// The test model widened to 8 + 8 channels at 200 kHz.
class EightChannelModel : public tavu_test::TestFtdiModel {
public:
    explicit EightChannelModel(std::string deviceId)
        : TestFtdiModel(std::move(deviceId))
    {
        voltageChannelsNum = Channels;
        currentChannelsNum = Channels;
        totalChannelsNum = 2 * Channels;
        samplingRates.assign({{200.0, PrefixKilo, "Hz"}});
        maxRxPayloadWords = MaxDataWords;
    }

    // The data filter at 1 kHz on both kinds of samples, or none.
    void setFilter(bool on)
    {
        dataFilter.resetHistories(totalChannelsNum);
        dataFilter.setActiveFlag(on);
        dataFilter.setVoltageFlag(true);
        dataFilter.setCurrentFlag(true);
        dataFilter.setCutoffFrequency(Measurement_t(1.0, PrefixKilo, "Hz"));
        computeFilterCoefficients();
    }
    void setReceiveLoopRunning() { parsingStatus = 2; }
};

// The bytes of the stream: data frames with a running sample counter.
std::vector<uint8_t> streamOfFrames(uint32_t bytes)
{
    std::vector<uint8_t> stream;
    std::vector<uint16_t> payload(FrameWords);
    for (uint32_t frame = 0; stream.size() + TravikFrameBuilder::frameBytes(FrameWords) <= bytes;
         ++frame) {
        const uint32_t counter = frame * SamplesPerFrame;
        payload[0] = static_cast<uint16_t>(counter & 0xFFFF);
        payload[1] = static_cast<uint16_t>(counter >> 16);
        for (uint32_t k = 2; k + 1 < FrameWords; ++k) {
            payload[k] = static_cast<uint16_t>(0x8000 + (frame * 7 + k) % 4000 - 2000);
        }
        payload[FrameWords - 1] = static_cast<uint16_t>(FrameWords - 1);
        const std::vector<uint8_t> f
            = TravikFrameBuilder::build(static_cast<uint16_t>(frame), TravikRxData, payload);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    return stream;
}

struct StreamDevice {
    StreamDevice()
        : model("BENCH8CH")
        , link((model.allocateBuffers(), model.newRxLinkState()))
        , stream(streamOfFrames(StreamBytes))
        , copyTarget(stream.size())
    {
        model.setReceiveLoopRunning();
        MessageDispatcher::allocateRxDataBuffer(data);
        // Touches every page the path writes, so that no run pays for it.
        parseAndConsume();
    }
    ~StreamDevice() { MessageDispatcher::deallocateRxDataBuffer(data); }

    // Puts the stream through the receive side and drains the queue;
    // answers the values delivered.
    uint64_t parseAndConsume()
    {
        uint64_t values = 0;
        RxOutput_t out;
        for (uint32_t done = 0; done < stream.size(); done += DrainEveryBytes) {
            const uint32_t n
                = std::min<uint32_t>(DrainEveryBytes, static_cast<uint32_t>(stream.size()) - done);
            model.appendRawBytes(link, stream.data() + done, n);
            model.parseReceivedBytes(link);
            while (model.queuedMessages() > 0) {
                model.getNextMessage(out, data);
                values += out.dataLen;
            }
        }
        return values;
    }

    EightChannelModel model;
    // The receive loop's state, kept from one pass over the stream to the
    // next, as the loop keeps it from one read to the next.
    EightChannelModel::RxLinkState_t link;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> copyTarget;
    int16_t* data = nullptr;
};

StreamDevice& device()
{
    static StreamDevice d;
    return d;
}

void BM_ParseAndGetNextMessage(benchmark::State& state)
{
    StreamDevice& d = device();
    d.model.setFilter(state.range(0) != 0);
    uint64_t values = 0;
    for (auto _ : state) {
        values = d.parseAndConsume();
        benchmark::DoNotOptimize(values);
    }
    const uint64_t expected = d.stream.size() / TravikFrameBuilder::frameBytes(FrameWords)
        * SamplesPerFrame * ValuesPerSample;
    if (values != expected) {
        state.SkipWithError(
            ("values were lost: " + std::to_string(values) + " of " + std::to_string(expected))
                .c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.stream.size());
    state.counters["x_stream"]
        = benchmark::Counter(static_cast<double>(d.stream.size()) / StreamBytesPerSecond,
            benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseAndGetNextMessage)
    ->ArgName("filtered")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheSameBytes(benchmark::State& state)
{
    StreamDevice& d = device();
    for (auto _ : state) {
        std::memcpy(d.copyTarget.data(), d.stream.data(), d.stream.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.stream.size());
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond);

// ---- the real path, with its threads -------------------------------------------------

constexpr const char* Serial = "FTBENCH8";
constexpr double RealSeconds = 0.5;

void BM_StreamThroughTheLink(benchmark::State& state)
{
    const double speed = static_cast<double>(state.range(0));
    setDeviceClock(std::make_shared<tavu_bench::FastClock>(speed));
    sim::SimulatedDeviceRegistry::global().clear();
    sim::SimulatedFtdiAmplifierModel m;
    m.name = "Bench8";
    m.dataChannel = 'B';
    m.channels = Channels;
    m.maxHostPayloadWords = 26;
    m.maxDataPayloadWords = MaxDataWords;
    m.samplingRatesHz = {StreamRateHz};
    auto chip = std::make_shared<sim::SimulatedFtdiChip>(Serial, DeviceIdentity_t{7, 1, 133});
    chip->connectAmplifier(std::make_shared<sim::SimulatedFtdiAmplifier>(m, 11));
    sim::SimulatedDeviceRegistry::global().attach(chip);

    auto model = std::make_unique<EightChannelModel>(Serial);
    int16_t* data = nullptr;
    if (model->connect("") != Success || MessageDispatcher::allocateRxDataBuffer(data) != Success) {
        state.SkipWithError("the device did not connect");
        return;
    }
    model->setRxMessageTypeEnabled(TravikRxDataLoss, true);
    // On a fast clock an acknowledgement may miss its window: the rate is
    // sent again until one comes.
    bool rateSet = false;
    for (int attempt = 0; attempt < 10 && !rateSet; ++attempt) {
        rateSet = model->sendCommand(TravikOpSamplingRate, {0}, 1) == Success;
    }
    if (!rateSet) {
        state.SkipWithError("the sampling rate was not acknowledged");
    }

    uint64_t samples = 0;
    uint64_t lost = 0;
    uint64_t losses = 0;
    bool counting = false;
    uint32_t nextCounter = 0;
    RxOutput_t out;
    const auto drainFor = [&](std::chrono::duration<double> real) {
        const auto end = std::chrono::steady_clock::now() + real;
        while (std::chrono::steady_clock::now() < end) {
            if (model->getNextMessage(out, data) != Success) {
                continue;
            }
            if (out.msgTypeId == TravikRxData) {
                const uint32_t n = out.dataLen / ValuesPerSample;
                if (counting && out.firstWord != nextCounter) {
                    lost += out.firstWord - nextCounter;
                }
                counting = true;
                nextCounter = out.firstWord + n;
                samples += n;
            } else if (out.msgTypeId == TravikRxDataLoss) {
                ++losses;
            }
        }
    };
    // The start of the stream.
    drainFor(std::chrono::duration<double>(0.2));

    double wall = 0.0;
    samples = 0;
    lost = 0;
    losses = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        drainFor(std::chrono::duration<double>(RealSeconds));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["stream_ratio"] = static_cast<double>(samples) / wall / StreamRateHz;
    state.counters["lost_samples"] = static_cast<double>(lost);
    state.counters["loss_messages"] = static_cast<double>(losses);

    model->disconnect();
    model.reset();
    MessageDispatcher::deallocateRxDataBuffer(data);
    sim::SimulatedDeviceRegistry::global().clear();
    setDeviceClock(nullptr);
}
BENCHMARK(BM_StreamThroughTheLink)
    ->ArgName("speed")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

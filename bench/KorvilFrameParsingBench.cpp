// Throughput of the received-data path of the four-channel 10 MHz amplifier
// at its top rate of 26.67 MHz, on the model class itself: the frame parser
// cutting a 16 MiB byte ring of the board's frames (a voltage frame of the
// 4 latest voltage readings, then a current frame of 256 samples of the 4
// current channels) into the sample ring and the message queue, then
// getNextMessage assembling every row (the 4 voltages, then the 4 currents)
// into the application's buffer. Reported in bytes of the device stream per
// second, next to a plain copy of the same bytes, with the values lost
// (expected rows times 8 less what getNextMessage delivered) and the speed
// as a multiple of the device stream.
//
// The stream is 26.67e6 / 256 frame pairs of 14 + 2054 bytes a second, about
// 215 MB/s, the fastest of any model; the path should manage three times
// that on one core. This is the parser and getNextMessage alone: the whole
// road of this board (transport, producer, ring, a consumer), paced, is
// BM_FourChannelRoad in DataRoadBench.

#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/FrameBytes.h"
#include "devicelib/fpga/models/TavuKorvil_PCBV01_V03.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t RingBytes = 0x1000000; // the Opal Kelly byte ring
constexpr uint16_t VoltageType = 0;
constexpr uint16_t CurrentType = 4;
constexpr uint32_t SamplesPerFrame = 256;
constexpr uint32_t Channels = 4;
constexpr double TopRateHz = 80e6 / 3.0;
constexpr double PairBytes = 14.0 + 2054.0;
constexpr double StreamBytesPerSecond = TopRateHz / SamplesPerFrame * PairBytes;

// The model with the parser's steps within reach; no transport is opened.
class BenchKorvil : public TavuKorvil_PCBV01_V03 {
public:
    BenchKorvil()
        : TavuKorvil_PCBV01_V03("BENCH00001")
    { }
    ~BenchKorvil() override { freeBuffers(); }

    using TavuKorvil_PCBV01_V03::allocateBuffers;
    using TavuKorvil_PCBV01_V03::beginFrameParsing;
    using TavuKorvil_PCBV01_V03::createChannelData;
    using TavuKorvil_PCBV01_V03::parseRxRawBufferPass;
    using TavuKorvil_PCBV01_V03::rawRing;
    using TavuKorvil_PCBV01_V03::rxDataBuffer;
    using TavuKorvil_PCBV01_V03::rxRawBuffer;

    uint32_t pendingMessages() { return rxMessages.lock().queued(); }
    void startParsing()
    {
        const RxMessages::Locked queue = rxMessages.lock();
        parsingStatus = 1;
    }
};

// One device, its byte ring filled once with as many whole frame pairs as
// fit, followed by a sync word.
struct StreamDevice {
    StreamDevice()
    {
        ok = model.allocateBuffers() == Success;
        model.createChannelData();
        if (ok) {
            // The sample ring's pages touched once, as a running device has
            // them, so that no pass pays for first touches.
            std::memset(
                model.rxDataBuffer(), 0, (TavuDevice::RxDataBufferSize + 1) * sizeof(int16_t));
        }
        model.startParsing();
        ok = ok && MessageDispatcher::allocateRxDataBuffer(data) == Success;

        tavu_test::Bytes stream;
        std::vector<int16_t> voltages(Channels);
        std::vector<int16_t> currents(Channels * SamplesPerFrame);
        for (int pair = 0; stream.size() + PairBytes + 2 <= RingBytes; ++pair) {
            for (std::size_t v = 0; v < voltages.size(); ++v) {
                voltages[v] = static_cast<int16_t>(pair % 1000 - 500 + static_cast<int>(v));
            }
            for (std::size_t i = 0; i < currents.size(); ++i) {
                currents[i] = static_cast<int16_t>((pair * 7 + static_cast<int>(i)) % 4000 - 2000);
            }
            const tavu_test::Bytes v = tavu_test::frameBytes(VoltageType, voltages);
            const tavu_test::Bytes c = tavu_test::frameBytes(CurrentType, currents);
            stream.insert(stream.end(), v.begin(), v.end());
            stream.insert(stream.end(), c.begin(), c.end());
            ++pairs;
        }
        const tavu_test::Bytes sync = tavu_test::syncBytes();
        stream.insert(stream.end(), sync.begin(), sync.end());
        if (ok) {
            std::memcpy(model.rxRawBuffer(), stream.data(), stream.size());
        }
        streamBytes = static_cast<uint32_t>(stream.size());
        copyTarget.resize(stream.size());
    }
    ~StreamDevice() { MessageDispatcher::deallocateRxDataBuffer(data); }

    // Parses the whole ring and drains the queue; answers the values
    // delivered.
    uint64_t parseAndConsume()
    {
        model.beginFrameParsing(2, false);
        model.rawRing.setUnparsed(streamBytes);
        model.parseRxRawBufferPass();
        uint64_t values = 0;
        RxOutput_t out;
        while (model.pendingMessages() > 0) {
            if (model.getNextMessage(out, data) == Success
                && out.msgTypeId == MsgTypeIdAcquisitionData) {
                values += out.dataLen;
            }
        }
        return values;
    }

    BenchKorvil model;
    int16_t* data = nullptr;
    bool ok = false;
    uint64_t pairs = 0;
    uint32_t streamBytes = 0;
    std::vector<uint8_t> copyTarget;
};

StreamDevice& device()
{
    static StreamDevice d;
    return d;
}

void BM_KorvilParseAndGetNextMessage(benchmark::State& state)
{
    StreamDevice& d = device();
    if (!d.ok) {
        state.SkipWithError("the device buffers could not be allocated");
        return;
    }
    const uint64_t expected = d.pairs * SamplesPerFrame * 2 * Channels;
    uint64_t lost = 0;
    for (auto _ : state) {
        const uint64_t values = d.parseAndConsume();
        lost += values < expected ? expected - values : 0;
        benchmark::DoNotOptimize(values);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.streamBytes);
    state.counters["lostValues"] = static_cast<double>(lost);
    state.counters["xStream"]
        = benchmark::Counter(static_cast<double>(d.streamBytes) / StreamBytesPerSecond,
            benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_KorvilParseAndGetNextMessage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MemcpyOfTheSameBytes(benchmark::State& state)
{
    StreamDevice& d = device();
    for (auto _ : state) {
        std::memcpy(d.copyTarget.data(), d.model.rxRawBuffer(), d.streamBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.streamBytes);
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

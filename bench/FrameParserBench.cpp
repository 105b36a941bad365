// The data road of an FPGA-board device with 384 voltage and 384 current
// channels, as it runs while acquiring: the transport's copy of the bytes
// read from the board into the byte ring (this thread), the device's own
// parser thread (frames into the sample ring and the message queue), and a
// consumer thread draining the queue with getNextMessage into the
// application's buffer, as the producer does. Every thread runs the real
// code; run it pinned to one core (taskset -c N) for the one-core figure.
//
// Reported in bytes of the device stream per second, and as a multiple of
// the fastest stream of such boards: 384 + 384 channels at 200 kHz, 200,000
// frames of 1,542 bytes a second (about 308 MB/s). The yardstick, measured
// in the same run: a plain memcpy of the same bytes.
//
// It stops at getNextMessage: the whole road, with the simulated board, the
// producer, the shared ring and the consumers, paced at multiples of the
// stream, is DataRoadBench.

#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/FrameBytes.h"
#include "devicelib/fpga/TestModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using tavu_test::TestModel;
using tavu_test::TestModelConfig;

constexpr uint32_t RingBytes = 0x1000000;
constexpr uint32_t Channels = 768;
constexpr uint32_t FrameBytes = 1542;
constexpr double FastestStream = 200000.0 * FrameBytes;
// Frames per measured run: four turns of the byte ring.
constexpr uint32_t FramesPerRun = 4 * (RingBytes / FrameBytes);
// The transport's reads.
constexpr uint32_t ReadBytes = 256 * 1024;

TestModelConfig wideModel()
{
    TestModelConfig c;
    c.voltageChannels = 384;
    c.currentChannels = 384;
    c.boards = 24;
    return c;
}

class StreamModel : public TestModel {
public:
    StreamModel()
        : TestModel(wideModel())
    { }
    using FakeTransport::parseDataLoop;
};

struct StreamDevice {
    StreamDevice()
    {
        model.rawRingBytes = RingBytes;
        model.allocateBuffers();
        model.createChannelData();
        MessageDispatcher::allocateRxDataBuffer(data);

        // One ring's worth of distinct frames, sent round and round.
        std::vector<int16_t> words(Channels);
        for (int frame = 0; stream.size() + FrameBytes <= RingBytes; ++frame) {
            for (std::size_t c = 0; c < words.size(); ++c) {
                words[c] = static_cast<int16_t>((frame * 7 + static_cast<int>(c)) % 4000 - 2000);
            }
            const tavu_test::Bytes f = tavu_test::frameBytes(0, words);
            stream.insert(stream.end(), f.begin(), f.end());
        }
        sync = tavu_test::syncBytes();
        copyTarget.resize(static_cast<std::size_t>(FramesPerRun) * FrameBytes);

        // Every page of the rings and buffers touched before anything is
        // timed.
        std::memset(model.rxRawBuffer(), 0, RingBytes);
        std::memset(model.rxDataBuffer(), 0, sizeof(int16_t) * TavuDevice::RxDataBufferSize);
        std::memset(data, 0, 0x200000);
        std::memset(copyTarget.data(), 1, copyTarget.size());
    }
    ~StreamDevice() { MessageDispatcher::deallocateRxDataBuffer(data); }

    // The transport's side: n bytes of the stream (from position at on)
    // into the byte ring, waiting for room as the communication loop does.
    void send(const uint8_t* bytes, uint32_t n)
    {
        while (!model.rawRing.waitForRoom(
            n, std::chrono::milliseconds(100), model.stopConnectionFlag)) { }
        const uint32_t w = model.rxRawBufferWriteOffset();
        const uint32_t first = std::min(n, RingBytes - w);
        std::memcpy(model.rxRawBuffer() + w, bytes, first);
        std::memcpy(model.rxRawBuffer(), bytes + first, n - first);
        model.rawRing.setWriteOffset((w + n) & model.rxRawBufferMask());
        model.rawRing.publish(n);
    }

    // One run: the parser and consumer threads started, the frames sent,
    // the threads stopped once the parser has taken every byte and the
    // queue is empty. Answers the rows delivered; a parser that laps the
    // queue loses rows (lost counts them).
    uint64_t run(uint64_t& lost)
    {
        model.stopConnectionFlag = false;
        model.setParsingStatus(1);
        model.rawRing.setUnparsed(0);
        model.rawRing.setWriteOffset(0);
        std::atomic<bool> done{false};
        uint64_t rows = 0;
        std::thread parser([this] { model.parseDataLoop(); });
        std::thread consumer([this, &rows, &done, &lost] {
            RxOutput_t out;
            while (!done.load(std::memory_order_acquire)) {
                if (model.getNextMessage(out, data) != Success) {
                    continue;
                }
                if (out.msgTypeId == MsgTypeIdAcquisitionData) {
                    rows += out.dataLen / Channels;
                } else if (out.msgTypeId == MsgTypeIdAcquisitionDataOverflow) {
                    lost += static_cast<uint16_t>(data[0])
                        | (static_cast<uint64_t>(static_cast<uint16_t>(data[1])) << 16);
                }
            }
        });
        const uint64_t total = static_cast<uint64_t>(FramesPerRun) * FrameBytes;
        for (uint64_t sent = 0; sent < total;) {
            const uint32_t at = static_cast<uint32_t>(sent % stream.size());
            const uint32_t n = static_cast<uint32_t>(
                std::min<uint64_t>({ReadBytes, total - sent, stream.size() - at}));
            send(stream.data() + at, n);
            sent += n;
        }
        // The sync word that ends the last frame.
        send(sync.data(), static_cast<uint32_t>(sync.size()));
        for (;;) {
            const uint32_t unparsed = model.rxRawBufferReadLength();
            if (unparsed <= sync.size() && model.pendingMessages() == 0) {
                break;
            }
            std::this_thread::yield();
        }
        done.store(true, std::memory_order_release);
        consumer.join();
        model.stopConnectionFlag = true;
        model.rawRing.wakeAll();
        parser.join();
        return rows;
    }

    StreamModel model;
    int16_t* data = nullptr;
    tavu_test::Bytes stream;
    tavu_test::Bytes sync;
    std::vector<uint8_t> copyTarget;
};

StreamDevice& device()
{
    static StreamDevice d;
    return d;
}

void reportStream(benchmark::State& state, uint64_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["x_308MBps"] = benchmark::Counter(
        static_cast<double>(bytes) / FastestStream, benchmark::Counter::kIsRate);
}

void BM_DataRoad(benchmark::State& state)
{
    StreamDevice& d = device();
    d.model.dataFilter.setActiveFlag(state.range(0) != 0);
    d.model.dataFilter.setVoltageFlag(true);
    d.model.dataFilter.setCurrentFlag(true);
    d.model.dataFilter.setCutoffFrequency(Measurement_t(1.0, PrefixKilo, "Hz"));
    d.model.computeFilterCoefficients();
    uint64_t rows = 0;
    uint64_t lost = 0;
    for (auto _ : state) {
        rows += d.run(lost);
    }
    reportStream(state, rows * FrameBytes);
    state.counters["rows_lost"] = static_cast<double>(lost);
    state.counters["rows_missing"] = static_cast<double>(state.iterations() * FramesPerRun - rows);
    d.model.dataFilter.setActiveFlag(false);
    d.model.computeFilterCoefficients();
}
BENCHMARK(BM_DataRoad)
    ->ArgName("filtered")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The yardstick: the same number of bytes copied once.
void BM_MemcpyOfTheSameBytes(benchmark::State& state)
{
    StreamDevice& d = device();
    const uint64_t total = d.copyTarget.size();
    for (auto _ : state) {
        for (uint64_t done = 0; done < total;) {
            const uint64_t n = std::min<uint64_t>(d.stream.size(), total - done);
            std::memcpy(d.copyTarget.data() + done, d.stream.data(), n);
            done += n;
        }
        benchmark::ClobberMemory();
    }
    reportStream(state, static_cast<uint64_t>(state.iterations()) * total);
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

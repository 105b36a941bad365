// Throughput of the received-data path of an FPGA-board device with 384
// voltage and 384 current channels: the frame parser cutting a 16 MiB byte
// ring of data frames (one sample of every channel per frame) into the
// sample ring and the message queue, then getNextMessage delivering all of
// it into the application's buffer. Reported in bytes of the device stream
// per second, next to a plain copy of the same bytes.
//
// The stream of 384 + 384 channels at 80 kHz is 80,000 frames of 1,542
// bytes a second, about 123 MB/s; the path should manage three times that
// on one core.

#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/FrameBytes.h"
#include "devicelib/fpga/TestModel.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using tavu_test::TestModel;
using tavu_test::TestModelConfig;

constexpr uint32_t kRingBytes = 0x1000000;

TestModelConfig wideModel()
{
    TestModelConfig c;
    c.voltageChannels = 384;
    c.currentChannels = 384;
    c.boards = 24;
    return c;
}

// One device, its byte ring filled once with as many whole data frames as
// fit, followed by a sync word.
struct StreamDevice {
    StreamDevice()
        : model(wideModel())
    {
        model.rawRingBytes = kRingBytes;
        model.allocateBuffers();
        model.createChannelData();
        model.setParsingStatus(1);
        MessageDispatcher::allocateRxDataBuffer(data);

        tavu_test::Bytes stream;
        std::vector<int16_t> words(768);
        for (int frame = 0; stream.size() + 1542 + 2 <= kRingBytes; ++frame) {
            for (std::size_t c = 0; c < words.size(); ++c) {
                words[c] = static_cast<int16_t>((frame * 7 + static_cast<int>(c)) % 4000 - 2000);
            }
            const tavu_test::Bytes f = tavu_test::frameBytes(0, words);
            stream.insert(stream.end(), f.begin(), f.end());
        }
        const tavu_test::Bytes sync = tavu_test::syncBytes();
        stream.insert(stream.end(), sync.begin(), sync.end());
        std::memcpy(model.rxRawBuffer.get(), stream.data(), stream.size());
        streamBytes = static_cast<uint32_t>(stream.size());
        copyTarget.resize(stream.size());
    }
    ~StreamDevice() { MessageDispatcher::deallocateRxDataBuffer(data); }

    // Parses the whole ring and drains the queue; answers the values
    // delivered.
    uint64_t parseAndConsume()
    {
        model.beginFrameParsing(2, false);
        model.rxRawBufferReadLength = streamBytes;
        model.parseRxRawBufferPass();
        uint64_t values = 0;
        RxOutput_t out;
        while (model.pendingMessages() > 0) {
            model.getNextMessage(out, data);
            values += out.dataLen;
        }
        return values;
    }

    TestModel model;
    int16_t* data = nullptr;
    uint32_t streamBytes = 0;
    std::vector<uint8_t> copyTarget;
};

StreamDevice& device()
{
    static StreamDevice d;
    return d;
}

void BM_ParseAndGetNextMessage(benchmark::State& state)
{
    StreamDevice& d = device();
    d.model.rawDataFilterActiveFlag = state.range(0) != 0;
    d.model.rawDataFilterVoltageFlag = d.model.rawDataFilterCurrentFlag = true;
    d.model.rawDataFilterCutoffFrequency = Measurement_t(1.0, PrefixKilo, "Hz");
    d.model.computeFilterCoefficients();
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.parseAndConsume());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.streamBytes);
    d.model.rawDataFilterActiveFlag = false;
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
        std::memcpy(d.copyTarget.data(), d.model.rxRawBuffer.get(), d.streamBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.streamBytes);
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond);

} // namespace

// Fuzz target: the receive path of the USB data board. Bulk reads land in
// the byte ring at its write offset, running on into the spare room behind
// it, which is moved back to the ring's start (commitRawRead); parser passes
// with the 4-byte sync word and blocked data frames then unpack every frame
// into the sample ring and the message queue, from which getNextMessage
// hands out what the application reads.
//
// Input: 2 bytes that choose the model (one of four channel layouts and
// samples per message) and the read sizes, then the board's stream. The
// model is the test model of the device tests, with the framing of the USB
// data board and a small ring, so that the stream wraps it many times.
//
// The models take the smallest sample ring (64 Ki values) instead of the
// program's 512 MiB: the inputs never fill even that. Each layout's model is
// still built once and brought back to an empty stream before every input:
// ring, parser, sample-ring position and the last voltages all start anew,
// the queue was drained.

#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/TestModel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

constexpr uint32_t RingBytes = 1024;
constexpr uint32_t SpareBytes = 256;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

class UsbModel : public tavu_test::TestModel {
public:
    explicit UsbModel(tavu_test::TestModelConfig config)
        : TestModel(config)
    { }

    // The byte ring with spare room behind it, as the USB transport has.
    ErrorCodes_t allocateBuffers() override
    {
        if (!allocateRawRing(RingBytes, SpareBytes)) {
            freeBuffers();
            return ErrorMemoryInitialization;
        }
        return TavuDevice::allocateBuffers();
    }

    // One bulk read of bytes: written at the write offset, on into the
    // spare room, then committed.
    void read(const uint8_t* bytes, uint32_t count)
    {
        std::copy(bytes, bytes + count, rawRing.writePointer());
        commitRawRead(count);
        rawRing.setUnparsed(rawRing.unparsed() + count);
    }

    uint32_t unparsed() { return rawRing.unparsed(); }

    // As just connected: nothing in the byte ring, the parser seeking, the
    // sample ring written from its start (the queue is empty, so no entry
    // points into it).
    void restart()
    {
        rawRing.setWriteOffset(0);
        rawRing.setUnparsed(0);
        beginFrameParsing(4, true);
        frameReader.setRxDataBufferWriteOffset(0);
        std::fill(lastVoltageSamples().begin(), lastVoltageSamples().end(), 0);
    }
};

UsbModel& modelFor(uint8_t layout)
{
    // voltage channels, current channels, samples per message
    static const tavu_test::TestModelConfig layouts[] = {
        {1, 1, 1, 1, 4},
        {2, 3, 1, 2, 4},
        {4, 4, 2, 1, 4},
        {3, 1, 1, 3, 4},
    };
    static std::unique_ptr<UsbModel> models[4];
    std::unique_ptr<UsbModel>& model = models[layout % 4];
    if (!model) {
        model = std::make_unique<UsbModel>(layouts[layout % 4]);
        TavuDevice::setRxDataRingSize(TavuDevice::MinRxDataRingSize);
        check(model->allocateBuffers() == Success);
        model->createChannelData();
        model->setParsingStatus(1);
        model->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
        model->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataOverflow, true);
    }
    return *model;
}

int16_t* outputBuffer()
{
    static int16_t* data = [] {
        int16_t* d = nullptr;
        MessageDispatcher::allocateRxDataBuffer(d);
        return d;
    }();
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    UsbModel& model = modelFor(data[0]);
    const tavu_test::TestModelConfig& config = model.config();
    const uint32_t readBytes = 1 + data[1] % SpareBytes;
    const uint8_t* stream = data + 2;
    const std::size_t streamBytes = size - 2;
    model.restart();

    int16_t* out = outputBuffer();
    std::size_t fed = 0;
    while (fed < streamBytes) {
        const uint32_t room = RingBytes - model.unparsed();
        const uint32_t n
            = static_cast<uint32_t>(std::min<std::size_t>({static_cast<std::size_t>(readBytes),
                static_cast<std::size_t>(room), streamBytes - fed}));
        if (n > 0) {
            model.read(stream + fed, n);
            fed += n;
        }
        const uint32_t consumed = model.parseRxRawBufferPass();
        // The longest frame is far shorter than the ring: a full ring must
        // always let the parser move on.
        check(n > 0 || consumed > 0);
        while (model.pendingMessages() > 0) {
            RxOutput_t output;
            check(model.getNextMessage(output, out) == Success);
            if (output.msgTypeId == MsgTypeIdAcquisitionData) {
                check(output.dataLen % (config.voltageChannels + config.currentChannels) == 0);
            }
        }
    }
    return 0;
}

/*
 * Gives tests a hand on both ends of the model's data path while the model's own code does the
 * work. On the way out, queueMessage hands the image to the model's queue and queuedMessages reads
 * how many entries wait there; no send step is replaced, so messages are counted, not captured. On
 * the way in, countRawBytes only raises the ring's count of unparsed bytes, so a test has to put
 * the bytes themselves into rxRawBuffer before it runs the opened parser steps.
 */
#ifndef TAVU_TESTS_DEVICELIB_FPGA_MODELS_OPENSABREL_H
#define TAVU_TESTS_DEVICELIB_FPGA_MODELS_OPENSABREL_H

// The 10 MHz model with its protected members opened up for tests: the
// register image and coders, the tables, the parser pieces and the
// transport's queue.

#include "devicelib/fpga/models/TavuSabrel_V01.h"

#include <mutex>
#include <string>
#include <utility>

namespace tavu_test {

// Adds no data members: everything a test reads or sets through it is the model's own state.
class OpenSabrel : public TavuSabrel_V01 {
public:
    // Callable with no arguments thanks to the default id, while explicit rules out an accidental
    // conversion from a string.
    explicit OpenSabrel(std::string id = "SIMUSB_FW11")
        : TavuSabrel_V01(std::move(id))
    { }
    // The device threads stop before this object goes.
    ~OpenSabrel() override { deinitialize(); }

    // Queues the changed window as a message of this type.
    void queueMessage(int type) { stackOutgoingMessage(txWords, type); }

    // The result is a snapshot: once the lock is released, another thread may add or remove
    // entries before the caller looks at the number.
    uint32_t queuedMessages()
    {
        // Uses the queue's own mutex, so the count is not read in the middle of a change made
        // under that lock. A std::mutex is not recursive, so a thread that already holds it must
        // not call this method.
        std::lock_guard<std::mutex> lock(txQueue.mutex());
        // The count is read before the guard is destroyed, so the read itself is still under the
        // lock.
        return txQueue.size();
    }

    // Bytes counted in the byte ring, as the transport counts them.
    void countRawBytes(uint32_t n) { rawRing.setUnparsed(rawRing.unparsed() + n); }

    using TavuSabrel_V01::allocateBuffers;
    using TavuSabrel_V01::applyDefaultConfiguration;
    using TavuSabrel_V01::beginFrameParsing;
    using TavuSabrel_V01::calibValues;
    using TavuSabrel_V01::clockFrequency;
    using TavuSabrel_V01::coders;
    using TavuSabrel_V01::commandMutex;
    using TavuSabrel_V01::createChannelData;
    using TavuSabrel_V01::currentResolution;
    using TavuSabrel_V01::freeBuffers;
    using TavuSabrel_V01::integrationStep;
    using TavuSabrel_V01::linkStatus;
    using TavuSabrel_V01::liquidJunctionRanges;
    using TavuSabrel_V01::liquidJunctionRangesArray;
    using TavuSabrel_V01::parseRxRawBufferPass;
    using TavuSabrel_V01::positiveProtocolFrequencyRange;
    using TavuSabrel_V01::positiveProtocolTimeRange;
    using TavuSabrel_V01::protocolEncoder;
    using TavuSabrel_V01::protocolFrequencyRange;
    using TavuSabrel_V01::protocolMaxItemsNum;
    using TavuSabrel_V01::protocolTimeRange;
    using TavuSabrel_V01::rawRing;
    using TavuSabrel_V01::realSamplingRatesArray;
    using TavuSabrel_V01::rxDataBuffer;
    using TavuSabrel_V01::rxMaxPayloadBytes;
    using TavuSabrel_V01::rxRawBuffer;
    using TavuSabrel_V01::rxRawBufferMask;
    using TavuSabrel_V01::rxRawBufferWriteOffset;
    using TavuSabrel_V01::rxSamplesPerMessage;
    using TavuSabrel_V01::rxSyncWord;
    using TavuSabrel_V01::rxTransferBytes;
    using TavuSabrel_V01::rxWordLengths;
    using TavuSabrel_V01::rxWordOffsets;
    using TavuSabrel_V01::samplingRate;
    using TavuSabrel_V01::samplingRateCurrentFilterMap;
    using TavuSabrel_V01::samplingRates;
    using TavuSabrel_V01::samplingRatesArray;
    using TavuSabrel_V01::txDataWords;
    using TavuSabrel_V01::txMaxRegisters;
    using TavuSabrel_V01::txMaxWords;
    using TavuSabrel_V01::txModifiedEndingWord;
    using TavuSabrel_V01::txModifiedStartingWord;
    using TavuSabrel_V01::txWords;
    using TavuSabrel_V01::vcCurrentRanges;
    using TavuSabrel_V01::vcCurrentRangesArray;
    using TavuSabrel_V01::vcVoltageRanges;
    using TavuSabrel_V01::vcVoltageRangesArray;
    using TavuSabrel_V01::voltageResolution;
};

} // namespace tavu_test

#endif

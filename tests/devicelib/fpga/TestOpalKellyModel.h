#ifndef TAVU_TESTS_DEVICELIB_FPGA_TESTOPALKELLYMODEL_H
#define TAVU_TESTS_DEVICELIB_FPGA_TESTOPALKELLYMODEL_H

// A small amplifier model on the Opal Kelly transport, for tests of the
// transport against the simulated module.
//
// 2 voltage and 2 current channels on one board, one sample per frame, the
// 16-bit sync word 0x5AA5. Frame kinds (type word, payload words):
//   0 data        type 0   4 words (V1 V2 I1 I2)
//   4 header      type 4   4 words
//   5 tail        type 8   1 word
//   6 auxiliary   type 9   1 word
// Register image of 32 words:
//   word 0   bit 0 hardware reset, bit 1 firmware reset, bits 3-6 the index
//            of the sampling rate (1.25, 5, 25, 100 kHz; 25 kHz by default)
//   16, 17   holding voltage of channel 0, 1: two's complement, 0.125 mV
// Bitstream "TestOpalKelly.bit"; pipe reads of 16 KiB (one block).
//
// The reset sequence pulses the hardware reset (two messages).

#include "devicelib/core/BoolArrayCoder.h"
#include "devicelib/core/DoubleTwosCompCoder.h"
#include "devicelib/fpga/TavuOpalKellyDevice.h"
#include "devicelib/fpga/models/RegisterMap.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

class TestOpalKellyModel : public TavuOpalKellyDevice {
public:
    static constexpr uint16_t RegisterWords = 32;
    static constexpr uint16_t ControlWord = 0;
    static constexpr uint16_t HoldingVoltageWord = 16;
    static constexpr uint16_t DefaultRateIdx = 2;

    explicit TestOpalKellyModel(std::string serial)
        : TavuOpalKellyDevice(std::move(serial))
    {
        ++liveObjects;
        deviceName = "TestOpalKellyModel";
        bitstreamFileName = "TestOpalKelly.bit";
        rxTransferBytes = BlockSize;
        voltageChannelsNum = 2;
        currentChannelsNum = 2;
        totalChannelsNum = 4;
        totalBoardsNum = 1;
        bootWaitSeconds = 0;

        rxSamplesPerMessage = 1;
        rxSyncWord = 0x5AA5;
        rxWordOffsets[RxFrameKindData] = 0;
        rxWordLengths[RxFrameKindData] = 4;
        rxWordOffsets[RxFrameKindHeader] = 4;
        rxWordLengths[RxFrameKindHeader] = 4;
        rxWordOffsets[RxFrameKindTail] = 8;
        rxWordLengths[RxFrameKindTail] = 1;
        rxWordOffsets[RxFrameKindAuxiliary] = 9;
        rxWordLengths[RxFrameKindAuxiliary] = 1;
        rxMaxPayloadBytes = 4 * 2;

        clampingModalities.assign({VoltageClamp});
        vcCurrentRanges.assign({RangedMeasurement_t(-10.0, 10.0, 10.0 / 32768.0, PrefixNano, "A")});
        vcVoltageRanges.assign({RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V")});
        samplingRates.assign(
            {Measurement_t(1.25, PrefixKilo, "Hz"), Measurement_t(5.0, PrefixKilo, "Hz"),
                Measurement_t(25.0, PrefixKilo, "Hz"), Measurement_t(100.0, PrefixKilo, "Hz")});
        realSamplingRatesArray
            = {Measurement_t(800.0, PrefixMicro, "s"), Measurement_t(200.0, PrefixMicro, "s"),
                Measurement_t(40.0, PrefixMicro, "s"), Measurement_t(10.0, PrefixMicro, "s")};
        samplingRates.setCount(4);
        samplingRates.setDefaultIdx(DefaultRateIdx);
        samplingRates.select(DefaultRateIdx);
        samplingRate = samplingRatesArray()[DefaultRateIdx];
        integrationStep = realSamplingRatesArray[DefaultRateIdx];
        currentRange = vcCurrentRangesArray()[0];
        currentResolution = currentRange.step;
        voltageRange = vcVoltageRangesArray()[0];
        voltageResolution = voltageRange.step;

        txDataWords = RegisterWords;
        txMaxWords = RegisterWords;
        txMaxRegisters = RegisterWords / 2;
        txWords.assign(RegisterWords, 0);
        txModifiedStartingWord = txDataWords;
        txModifiedEndingWord = 0;

        // clang-format off
        RegisterMap::build(coders.owned(), {
            boolField(&coders.record().deviceResetCoder, ControlWord, 0, 1),
            boolField(&coders.record().fpgaResetCoder, ControlWord, 1, 1),
            randomField(&coders.record().samplingRateCoder, ControlWord, 3, 4, {0, 1, 2, 3}),
            twosCompField(&coders.record().vHoldTunerCoders, HoldingVoltageWord, 0, 16, 0.125, -500.0, 500.0)
                .inRange(0)
                .repeat(currentChannelsNum, 1, 0),
        });
        // clang-format on
        // The default rate in the image, as the sampling-rate command
        // encodes it.
        coders.record().samplingRateCoder->encode(
            DefaultRateIdx, txWords, txModifiedStartingWord, txModifiedEndingWord);
        txModifiedStartingWord = txDataWords;
        txModifiedEndingWord = 0;
    }

    ~TestOpalKellyModel() override
    {
        deinitialize();
        --liveObjects;
    }

    // The creator the model catalogue takes for the type a test's serials
    // stand for.
    static std::unique_ptr<MessageDispatcher> create(DeviceTypes_t, const std::string& serial)
    {
        return std::make_unique<TestOpalKellyModel>(serial);
    }

    // Model objects that exist, for tests of the factory's cleanup.
    static inline std::atomic<int> liveObjects{0};
    std::atomic<int> resetSequenceRuns{0};
    // Times any test model has begun to start its device threads.
    static inline std::atomic<int> threadStarts{0};

    // Encodes a holding voltage (mV) for channel c without queuing it.
    void encodeHoldingVoltage(uint16_t c, double millivolts)
    {
        const CommandLock command(commandMutex);
        coders.record().vHoldTunerCoders[0][c]->encode(
            millivolts, txWords, txModifiedStartingWord, txModifiedEndingWord);
    }
    // Encodes a sampling-rate index without queuing it.
    void encodeSamplingRate(uint32_t idx)
    {
        const CommandLock command(commandMutex);
        coders.record().samplingRateCoder->encode(
            idx, txWords, txModifiedStartingWord, txModifiedEndingWord);
    }
    // Sets words first .. first + values.size() - 1 of the image and queues
    // them as one message of the given type.
    void queueWords(uint16_t first, const std::vector<uint16_t>& values, int type)
    {
        const CommandLock command(commandMutex);
        for (std::size_t k = 0; k < values.size(); ++k) {
            txWords[first + k] = values[k];
        }
        txModifiedStartingWord = first;
        txModifiedEndingWord = static_cast<uint16_t>(first + values.size());
        stackOutgoingMessage(txWords, type);
    }
    // Queues the words changed since the last message (type 0).
    void apply()
    {
        const CommandLock command(commandMutex);
        stackOutgoingMessage(txWords, TxMsgTypeCommand);
    }
    std::vector<uint16_t> image()
    {
        const CommandLock command(commandMutex);
        return txWords;
    }
    int32_t parsingState()
    {
        const RxMessages::Locked queue = rxMessages.lock();
        return parsingStatus;
    }

    using TavuDevice::linkStatus;
    using TavuDevice::rawRing;
    using TavuDevice::rxRawBuffer;
    using TavuDevice::rxRawBufferMask;
    using TavuDevice::rxRawBufferReadLength;
    using TavuDevice::rxRawBufferWriteOffset;
    using TavuDevice::threadsStarted;
    using TavuOpalKellyDevice::allocateBuffers;
    using TavuOpalKellyDevice::bitstreamFileName;
    using TavuOpalKellyDevice::frontPanel;
    using TavuOpalKellyDevice::openConnection;
    using TavuOpalKellyDevice::readDataFromDevice;
    using TavuOpalKellyDevice::rxStartDelaySeconds;
    using TavuOpalKellyDevice::rxTransferBytes;

protected:
    void startWorkerThreads() override
    {
        ++threadStarts;
        TavuOpalKellyDevice::startWorkerThreads();
    }

    ErrorCodes_t runResetSequence() override
    {
        ++resetSequenceRuns;
        resetHw(true, true);
        resetHw(false, true);
        return Success;
    }
};

} // namespace tavu_test

#endif

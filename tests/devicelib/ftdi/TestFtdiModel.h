#ifndef TAVU_TESTS_DEVICELIB_FTDI_TESTFTDIMODEL_H
#define TAVU_TESTS_DEVICELIB_FTDI_TESTFTDIMODEL_H

// A small FTDI-family model for the tests of the family's core and link.
//
// What the model is (the simulated amplifier in TestFtdiAmplifier.h is
// written from this description, not from the class):
// - two channels, each with a voltage and a current reading;
// - data on channel B of the chip, which is also the command channel;
// - sent payloads of at most 26 words, received data frames of at most 122;
// - sampling rates 1.25 kHz, 5 kHz and 20 kHz, selected by index;
// - four switch words, two per channel. In the channel's first word: bit 0
//   channel on, bit 1 calibration resistor, bit 2 set while the
//   voltage-clamp current reader is off, bit 3 voltage clamp (cleared for
//   the current-clamp modalities), bit 4 stimulus, bits 8-9 the option
//   field of the selected channel ("Option A", "Option B"). In the
//   channel's second word: bit 0 voltage stimulus, bit 4 the compensation
//   of type 0 and of type 6 (one shared bit), bit 5 set while the
//   compensation of type 1 is off. Device-wide: bit 15 of word 3 the
//   current stimulus, bit 14 of word 1 channel select, bit 15 of word 1
//   the hardware reset;
// - the SPI EEPROM on chip channel A; no FPGA boot (a test may ask for one);
// - a holding-voltage tuner (and so the liquid-junction procedure) and the
//   offset recalibration, with one voltage-clamp current range of +-2000 pA;
// - the holding voltage of channel c in register 16 + c, 0.0625 mV per code;
//   readings of 0.0625 mV and 1 pA per code;
// - voltage clamp only;
// - protocols of at most 15 items with steps, ramps and sines: voltages
//   from -500 to 500 mV in steps of 1 mV, currents from -2000 to 2000 pA in
//   steps of 1 pA, durations up to 214748364.7 ms in steps of 0.1 ms, sine
//   frequencies up to 10 kHz in steps of 0.1 Hz; 83 output-trigger events
//   on one trigger output, with repetitive events;
// - a reported voltage offset of 0.09765625 mV per code, zero at code 512.
//
// The family's connection sequence comes with the connection lifecycle; here
// connect only brings the link up: open, allocate, start the threads.

#include "devicelib/ftdi/TravikFtdiDevice.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

class TestFtdiModel : public TravikFtdiDevice {
public:
    static constexpr uint16_t HoldingVoltageRegister = 16;

    explicit TestFtdiModel(std::string deviceId)
        : TravikFtdiDevice(std::move(deviceId))
    {
        deviceName = "TestFtdi";
        fwName = deviceName;
        voltageChannelsNum = 2;
        currentChannelsNum = 2;
        totalChannelsNum = 4;
        maxTxPayloadWords = 26;
        maxRxPayloadWords = 122;
        samplingRatesNum = 3;
        samplingRatesArray
            = {{1.25, PrefixKilo, "Hz"}, {5.0, PrefixKilo, "Hz"}, {20.0, PrefixKilo, "Hz"}};
        txDataWordsNum = 4;
        txSwitchWords.assign(txDataWordsNum, 0);
        channelWordsStride = 2;
        channelRegistersStride = 1;
        voltageHoldRegister = HoldingVoltageRegister;
        switchWordsNames.assign(txDataWordsNum, std::vector<std::string>(16, "unused"));
        // clang-format off
        channelOnSwitches         = {{0}, {0x0001}, {true}};
        calibResSwitches          = {{0}, {0x0002}, {true}};
        vcCurrentReaderSwitches   = {{0}, {0x0004}, {false}};
        vcSwitches                = {{0}, {0x0008}, {true}};
        vcSwitchesPerChannel      = true;
        vcVoltageStimulusSwitches = {{1}, {0x0001}, {true}};
        ccCurrentStimulusSwitches = {{3}, {0x8000}, {true}};
        ccCurrentStimulusSwitchesPerChannel = false;
        compensationSwitches      = {{1, 1, 1}, {0x0010, 0x0010, 0x0020}, {true, true, false}};
        compensationSwitchesTypes = {0, 6, 1};
        // clang-format on
        stimulusSwitchImplemented = true;
        stimulusSwitchWord = 0;
        stimulusSwitchMask = 0x0010;
        channelSelectSwitchImplemented = true;
        channelSelectSwitchWord = 1;
        channelSelectSwitchMask = 0x4000;
        resetSwitchWord = 1;
        resetSwitchMask = 0x8000;
        compensationOptionNames[5] = {"Option A", "Option B"};
        compensationOptionWords[5] = 0;
        compensationOptionMasks[5] = 0x0300;
        compensationOptionShifts[5] = 8;
        voltageHoldTunerImplemented = true;
        vcCurrentOffsetImplemented = true;
        vcCurrentRangesNum = 1;
        vcCurrentRangesArray = {{-2000.0, 2000.0, 1.0, PrefixPico, "A"}};
        voltageResolution = 0.0625;
        currentResolution = 1.0;
        clampingModalitiesNum = 1;
        clampingModalitiesArray = {VoltageClamp};
        selectedClampingModality = VoltageClamp;

        protocolsImplemented = true;
        protocolMaxItemsNum = 15;
        voltageProtocolStepImplemented = voltageProtocolRampImplemented
            = voltageProtocolSinImplemented = true;
        currentProtocolStepImplemented = currentProtocolRampImplemented
            = currentProtocolSinImplemented = true;
        vcVoltageRangesNum = 1;
        vcVoltageRangesArray = {{-500.0, 500.0, 1.0, PrefixMilli, "V"}};
        ccCurrentRangesNum = 1;
        ccCurrentRangesArray = {{-2000.0, 2000.0, 1.0, PrefixPico, "A"}};
        protocolTimeRange = {-214748364.8, 214748364.7, 0.1, PrefixMilli, "s"};
        positiveProtocolTimeRange = {0.0, 214748364.7, 0.1, PrefixMilli, "s"};
        positiveProtocolFrequencyRange = {0.0, 10000.0, 0.1, PrefixNone, "Hz"};
        maxOutputTriggerEventsNum = 83;
        outputTriggersNum = 1;
        repetitiveTriggersAvailable = true;
        readoutOffsetZeroCode = 512.0;
        liquidJunctionResolution = 0.09765625;
    }

    ~TestFtdiModel() override { TravikDevice::deinitialize(); }

    // The link part of connecting.
    ErrorCodes_t connect(std::string fwPath) override
    {
        ErrorCodes_t result = openConnection(std::move(fwPath));
        if (result != Success) {
            return result;
        }
        result = allocateBuffers();
        if (result != Success) {
            return result;
        }
        stopConnectionFlag = false;
        startWorkerThreads();
        return Success;
    }
    ErrorCodes_t runResetSequence() override { return Success; }

    ErrorCodes_t selectReadoutCorrections() override { return Success; }
    ErrorCodes_t updateReadoutOffset() override
    {
        readoutOffsetCorrection = 0.0;
        return Success;
    }
    bool compensationsWithinRanges() override { return true; }
    bool fillCompensationRegisters(std::vector<uint16_t>& /*payload*/) override { return false; }
    ErrorCodes_t storeCompensationRegisters(std::vector<uint16_t>& /*payload*/) override
    {
        return Success;
    }

    // ---- test access ----------------------------------------------------------

    using TravikDevice::RxDataBufferSize;
    using TravikDevice::RxRawBufferSize;
    using TravikDevice::TxMsgBufferSize;
    using TravikFtdiDevice::appendRawBytes;
    using TravikFtdiDevice::newRxLinkState;
    using TravikFtdiDevice::parseReceivedBytes;
    using TravikFtdiDevice::RxLinkState_t;
    using TravikFtdiDevice::stackOutgoingMessage;

    using TravikDevice::maxRxPayloadWords;
    using TravikDevice::maxTxPayloadWords;
    using TravikDevice::rxAckRequired;
    using TravikDevice::rxDataBuffer;
    using TravikDevice::rxMsgBuffer;
    using TravikDevice::rxMsgTypeEnabled;
    using TravikDevice::txAckRequired;
    using TravikDevice::txDataBuffer;
    using TravikDevice::txMsgBuffer;
    using TravikDevice::waitingAcksNum;
    using TravikFtdiDevice::rxChannel;
    using TravikFtdiDevice::rxFtdiHandle;
    using TravikFtdiDevice::txChannel;
    using TravikFtdiDevice::txFtdiHandle;

    using TravikDevice::areVcCompensationsActivated;
    using TravikDevice::calibResSwitches;
    using TravikDevice::channelOnSwitches;
    using TravikDevice::compensationsEnabled;
    using TravikDevice::selectedChannelIdx;
    using TravikDevice::selectedCompensationOptions;
    using TravikDevice::txSwitchWords;
    using TravikDevice::vcSwitches;
    using TravikDevice::vcSwitchesPerChannel;
    using TravikDevice::voltageHoldTunerImplemented;
    using TravikFtdiDevice::spiBootMode;
    using TravikFtdiDevice::spiChannel;
    using TravikFtdiDevice::spiEeprom;

    using MessageDispatcher::anyLiquidJunctionActive;
    using MessageDispatcher::anyOffsetRecalibrationActive;
    using MessageDispatcher::calibrationParams;
    using MessageDispatcher::channelModels;
    using MessageDispatcher::connectionMutex;
    using MessageDispatcher::liquidJunctionStates;
    using MessageDispatcher::loadedCalibrationParams;
    using MessageDispatcher::offsetRecalibStates;
    using MessageDispatcher::stopConnectionFlag;
    using MessageDispatcher::threadsStarted;
    using MessageDispatcher::txQueueDrainRequested;

    uint32_t queuedMessages()
    {
        const std::lock_guard<std::mutex> lock(rxMutex);
        return rxMsgsNum;
    }
    int32_t receiveLoopState()
    {
        const std::lock_guard<std::mutex> lock(rxMutex);
        return parsingStatus;
    }
    uint32_t stackedMessages()
    {
        const std::lock_guard<std::mutex> lock(txMutex);
        return txMsgsNum;
    }
    uint32_t nextTxRecord()
    {
        const std::lock_guard<std::mutex> lock(txMutex);
        return txMsgBufferWriteOffset;
    }
    void setNextTxMsgId(uint16_t id)
    {
        const std::lock_guard<std::mutex> lock(txMutex);
        txMsgId = id;
    }
    void setCompensationImplemented(std::size_t entry) { compensationsImplemented[entry] = true; }
    void setCompensationOptionNames(std::size_t entry, std::vector<std::string> names)
    {
        compensationOptionNames[entry] = std::move(names);
    }
    bool ackFlag()
    {
        const std::lock_guard<std::mutex> lock(ackMutex);
        return ackReceived;
    }
    // The words of transmit record i.
    std::vector<uint16_t> stackedWords(uint32_t i)
    {
        const std::lock_guard<std::mutex> lock(txMutex);
        const TxMsgRecord_t& r = txMsgBuffer[i];
        std::vector<uint16_t> words;
        for (uint32_t k = 0; k < r.length; ++k) {
            words.push_back(txDataBuffer[(r.startDataPtr + k) & TxDataBufferMask]);
        }
        return words;
    }
    // The payload words of receive record i.
    std::vector<uint16_t> queuedWords(uint32_t i)
    {
        const RxMsgRecord& r = rxMsgBuffer[i];
        std::vector<uint16_t> words;
        for (uint32_t k = 0; k < r.dataLen; ++k) {
            words.push_back(rxDataBuffer[(r.startDataPtr + k) & RxDataBufferMask]);
        }
        return words;
    }
};

} // namespace tavu_test

#endif

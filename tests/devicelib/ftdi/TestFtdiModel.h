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
//   compensation of type 1 is off, bits 10-11 the option field of type 1
//   ("Slow", "Medium", "Fast"). Device-wide: bit 15 of word 3 the current
//   stimulus, bit 14 of word 1 channel select, bit 15 of word 1 the
//   hardware reset;
// - the SPI EEPROM on chip channel A; no FPGA boot (a test may ask for one);
// - a holding-voltage tuner (and so the liquid-junction procedure) and the
//   offset recalibration, with one voltage-clamp current range of +-2000 pA;
//   a current-clamp voltage offset over one current-clamp voltage range of
//   +-1000 mV in steps of 0.125 mV;
// - registers in blocks of 8 per channel (channel c's register k is
//   8 c + k): 0 and 1 the pipette- and membrane-capacitance codes (value /
//   step of the control, 0 while that compensation is off: types 0 and 1
//   with the voltage-clamp group on), 2-3 the holding voltage with the
//   liquid-junction voltage (a 32-bit code, low half first, in steps of the
//   voltage-clamp voltage range: 1 mV), 4-5 the holding current in the same
//   form (steps of the current-clamp current range), 6 the voltage-clamp
//   current offset (a 16-bit code, 2000 pA / 32767 per code, added to the
//   current readings), 7 the current-clamp voltage offset;
// - compensations: pipette capacitance (user parameter 0: 0-10 pF in steps
//   of 0.25 pF, switched by type 0) and membrane capacitance (user
//   parameter 1: 0-100 pF in steps of 0.5 pF, switched by type 1) in
//   voltage clamp, the pipette capacitance of current clamp (type 6, no
//   value), and the options of type 4 (the selected channel's field above);
// - readings of 0.0625 mV and 1 pA per code;
// - voltage clamp only;
// - protocols of at most 15 items with steps, ramps and sines: voltages
//   from -500 to 500 mV in steps of 1 mV, currents from -2000 to 2000 pA in
//   steps of 1 pA, durations up to 214748364.7 ms in steps of 0.1 ms, sine
//   frequencies up to 10 kHz in steps of 0.1 Hz; 83 output-trigger events
//   on one trigger output, with repetitive events;
// - a reported voltage offset of 0.09765625 mV per code, zero at code 512.
//
// connect is the family's whole sequence; connectLink only brings the link
// up (open, allocate, start the threads) for the tests of what follows it.

#include "devicelib/ftdi/TravikFtdiDevice.h"

#include <array>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

class TestFtdiModel : public TravikFtdiDevice {
public:
    // Registers of channel 0; channel c's are 8 c further.
    static constexpr uint16_t RegisterStride = 8;
    static constexpr uint16_t HoldingVoltageRegister = 2;
    static constexpr uint16_t HoldingCurrentRegister = 4;
    static constexpr uint16_t VcCurrentOffsetRegister = 6;
    static constexpr uint16_t CcVoltageOffsetRegister = 7;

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
        samplingRates.setCount(3);
        samplingRates.assign(
            {{1.25, PrefixKilo, "Hz"}, {5.0, PrefixKilo, "Hz"}, {20.0, PrefixKilo, "Hz"}});
        TravikSwitchTables_t& t = switches.tables();
        t.txDataWordsNum = 4;
        switches.setImage({});
        t.channelWordsStride = 2;
        channelRegistersStride = RegisterStride;
        tuners.registers() = {HoldingVoltageRegister, HoldingCurrentRegister,
            VcCurrentOffsetRegister, CcVoltageOffsetRegister};
        compensationBooks.tables().compensationRegistersNum = 2;
        t.switchWordsNames.assign(t.txDataWordsNum, std::vector<std::string>(16, "unused"));
        // clang-format off
        t.channelOnSwitches         = {{0}, {0x0001}, {true}};
        t.calibResSwitches          = {{0}, {0x0002}, {true}};
        t.vcCurrentReaderSwitches   = {{0}, {0x0004}, {false}};
        t.vcSwitches                = {{0}, {0x0008}, {true}};
        t.vcSwitchesPerChannel      = true;
        t.vcVoltageStimulusSwitches = {{1}, {0x0001}, {true}};
        t.ccCurrentStimulusSwitches = {{3}, {0x8000}, {true}};
        t.ccCurrentStimulusSwitchesPerChannel = false;
        t.compensationSwitches      = {{1, 1, 1}, {0x0010, 0x0010, 0x0020}, {true, true, false}};
        t.compensationSwitchesTypes = {0, 6, 1};
        // clang-format on
        t.stimulusSwitchImplemented = true;
        t.stimulusSwitchWord = 0;
        t.stimulusSwitchMask = 0x0010;
        t.channelSelectSwitchImplemented = true;
        t.channelSelectSwitchWord = 1;
        t.channelSelectSwitchMask = 0x4000;
        t.resetSwitchWord = 1;
        t.resetSwitchMask = 0x8000;
        compensationBooks.tables().compensationOptionNames[5] = {"Option A", "Option B"};
        compensationBooks.tables().compensationOptionWords[5] = 0;
        compensationBooks.tables().compensationOptionMasks[5] = 0x0300;
        compensationBooks.tables().compensationOptionShifts[5] = 8;
        voltageHoldTunerImplemented = true;
        vcCurrentOffsetImplemented = true;
        vcCurrentRanges.setCount(1);
        vcCurrentRanges.assign({{-2000.0, 2000.0, 1.0, PrefixPico, "A"}});
        ccVoltageOffsetImplemented = true;
        ccVoltageRanges.setCount(1);
        ccVoltageRanges.assign({{-1000.0, 1000.0, 0.125, PrefixMilli, "V"}});
        voltageResolution = 0.0625;
        currentResolution = 1.0;
        currentRange = vcCurrentRangesArray()[0];
        clampingModalities.setCount(1);
        clampingModalities.assign({VoltageClamp});
        selectedClampingModality = VoltageClamp;

        protocolsImplemented = true;
        protocolMaxItemsNum = 15;
        voltageProtocolStepImplemented = voltageProtocolRampImplemented
            = voltageProtocolSinImplemented = true;
        currentProtocolStepImplemented = currentProtocolRampImplemented
            = currentProtocolSinImplemented = true;
        vcVoltageRanges.setCount(1);
        vcVoltageRanges.assign({{-500.0, 500.0, 1.0, PrefixMilli, "V"}});
        ccCurrentRanges.setCount(1);
        ccCurrentRanges.assign({{-2000.0, 2000.0, 1.0, PrefixPico, "A"}});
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

    // The link part of connecting (open, allocate, start the threads),
    // for the tests of what comes after it.
    ErrorCodes_t connectLink(std::string fwPath)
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

    ErrorCodes_t selectReadoutCorrections() override
    {
        ++readoutCorrectionsSelected;
        return Success;
    }
    ErrorCodes_t updateReadoutOffset() override
    {
        readoutOffsetCorrection = 0.0;
        return Success;
    }
    // The compensations offered (entries 0, 1, 2 and 5: types 0, 6, 1 and
    // 4), the options of type 1, the two controls of voltage clamp and the
    // register codes last accepted (none yet: every first code differs).
    void initializeCompensations() override
    {
        TravikDevice::initializeCompensations();
        for (std::size_t entry : {0, 1, 2, 5}) {
            compensationBooks.tables().compensationsImplemented[entry] = true;
        }
        compensationBooks.tables().compensationOptionNames[2] = {"Slow", "Medium", "Fast"};
        compensationBooks.tables().compensationOptionWords[2] = 1;
        compensationBooks.tables().compensationOptionMasks[2] = 0x0C00;
        compensationBooks.tables().compensationOptionShifts[2] = 10;
        CompensationControl_t cp;
        cp.implemented = true;
        cp.max = cp.compensableMax = 10.0;
        cp.steps = 41.0;
        cp.step = 0.25;
        cp.decimals = 2;
        cp.prefix = PrefixPico;
        cp.unit = "F";
        cp.name = "Pipette capacitance";
        CompensationControl_t cm = cp;
        cm.max = cm.compensableMax = 100.0;
        cm.steps = 201.0;
        cm.step = 0.5;
        cm.decimals = 1;
        cm.name = "Membrane capacitance";
        compensationControls[U_CpVc].assign(currentChannelsNum, cp);
        compensationControls[U_Cm].assign(currentChannelsNum, cm);
        acceptedCompensationCodes.assign(currentChannelsNum, {0xFFFF, 0xFFFF});
    }
    // Both values of the selected channel within their controls' limits.
    bool compensationsWithinRanges() override
    {
        const uint16_t c = selectedChannelIdx;
        for (uint32_t parameter : {U_CpVc, U_Cm}) {
            if (c >= compensationControls[parameter].size()) {
                return false;
            }
            const CompensationControl_t& control = compensationControls[parameter][c];
            if (control.value < control.min || control.value > control.max) {
                return false;
            }
        }
        return true;
    }
    bool fillCompensationRegisters(std::vector<uint16_t>& payload) override
    {
        const uint16_t c = selectedChannelIdx;
        if (!compensationsWithinRanges() || c >= acceptedCompensationCodes.size()) {
            return false;
        }
        const std::array<uint32_t, 2> parameters{U_CpVc, U_Cm};
        const std::array<uint32_t, 2> types{CompCfast, CompCslowRs};
        std::array<uint16_t, 2> codes{};
        for (std::size_t k = 0; k < 2; ++k) {
            const CompensationControl_t& control = compensationControls[parameters[k]][c];
            const bool on = areVcCompensationsActivated
                && compensationBooks.compensationsEnabled(types[k])[c];
            codes[k] = on ? static_cast<uint16_t>(std::lround(control.value / control.step)) : 0;
            payload[2 * k] = static_cast<uint16_t>(c * RegisterStride + k);
            payload[2 * k + 1] = codes[k];
        }
        return codes != acceptedCompensationCodes[c];
    }
    ErrorCodes_t storeCompensationRegisters(std::vector<uint16_t>& payload) override
    {
        if (selectedChannelIdx < acceptedCompensationCodes.size()) {
            acceptedCompensationCodes[selectedChannelIdx] = {payload[1], payload[3]};
        }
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

    using TravikDevice::holdQueuedRecords;
    using TravikDevice::releaseHeldRecords;
    using TravikDevice::rxQueue;

    using TravikDevice::maxRxPayloadWords;
    using TravikDevice::maxTxPayloadWords;
    using TravikDevice::rxAckRequired;
    using TravikDevice::rxMsgTypeEnabled;
    using TravikDevice::txAckRequired;
    using TravikDevice::txQueue;
    using TravikDevice::waitingAcksNum;
    using TravikFtdiDevice::rxChannel;
    using TravikFtdiDevice::rxFtdiHandle;
    using TravikFtdiDevice::txChannel;
    using TravikFtdiDevice::txFtdiHandle;

    using TravikDevice::areCcCompensationsActivated;
    using TravikDevice::areVcCompensationsActivated;
    using TravikDevice::ccCurrentRanges;
    using TravikDevice::ccCurrentRangesArray;
    using TravikDevice::ccCurrentRangesNum;
    using TravikDevice::ccVoltageOffsetImplemented;
    using TravikDevice::clampingModalities;
    using TravikDevice::clampingModalitiesArray;
    using TravikDevice::clampingModalitiesNum;
    using TravikDevice::compensationBooks;
    using TravikDevice::compensationControls;
    using TravikDevice::compensationsEnableFlags;
    using TravikDevice::compValueMatrix;
    using TravikDevice::currentRange;
    using TravikDevice::currentReadoutRegisters;
    using TravikDevice::currentReadoutRegistersNum;
    using TravikDevice::currentReadoutValues;
    using TravikDevice::currentResolution;
    using TravikDevice::hwResetDelayMs;
    using TravikDevice::hwResetPulseMs;
    using TravikDevice::protocolsImplemented;
    using TravikDevice::readoutOffset;
    using TravikDevice::samplingRate;
    using TravikDevice::samplingRates;
    using TravikDevice::selectedCcCurrentRangeIdx;
    using TravikDevice::selectedChannelIdx;
    using TravikDevice::selectedClampingModality;
    using TravikDevice::selectedCurrentHoldVector;
    using TravikDevice::selectedLiquidJunctionVector;
    using TravikDevice::selectedSamplingRateIdx;
    using TravikDevice::selectedVcCurrentRangeIdx;
    using TravikDevice::selectedVcVoltageFilterIdx;
    using TravikDevice::selectedVoltageHoldVector;
    using TravikDevice::selectedVoltageReadoutIdx;
    using TravikDevice::storedVcCurrentRangeIdx;
    using TravikDevice::switches;
    using TravikDevice::tuners;
    using TravikDevice::vcCurrentOffsetImplemented;
    using TravikDevice::vcCurrentRanges;
    using TravikDevice::vcCurrentRangesArray;
    using TravikDevice::vcCurrentRangesNum;
    using TravikDevice::vcVoltageFilters;
    using TravikDevice::vcVoltageFiltersNum;
    using TravikDevice::vcVoltageRanges;
    using TravikDevice::vcVoltageRangesArray;
    using TravikDevice::voltageHoldTunerImplemented;
    using TravikDevice::voltageReadoutRegistersNum;
    using TravikFtdiDevice::spiBootMode;
    using TravikFtdiDevice::spiChannel;
    using TravikFtdiDevice::spiEeprom;

    using MessageDispatcher::calibration;
    using MessageDispatcher::channelGrid;
    using MessageDispatcher::connectionMutex;
    using MessageDispatcher::procedures;
    using MessageDispatcher::protocolMaxItemsNum;
    using MessageDispatcher::stopConnectionFlag;
    using MessageDispatcher::threadsStarted;
    using MessageDispatcher::txQueueDrain;

    // Calls of selectReadoutCorrections.
    int readoutCorrectionsSelected = 0;
    // Per channel, the two compensation codes the amplifier last accepted.
    std::vector<std::array<uint16_t, 2>> acceptedCompensationCodes;

    uint32_t queuedMessages()
    {
        const std::lock_guard<std::mutex> lock(rxQueue.mutex());
        return rxQueue.queued();
    }
    int32_t receiveLoopState()
    {
        const std::lock_guard<std::mutex> lock(rxQueue.mutex());
        return parsingStatus;
    }
    uint32_t stackedMessages()
    {
        const std::lock_guard<std::mutex> lock(txQueue.mutex());
        return txQueue.size();
    }
    uint32_t nextTxRecord()
    {
        const std::lock_guard<std::mutex> lock(txQueue.mutex());
        return txQueue.backIndex();
    }
    void setNextTxMsgId(uint16_t id)
    {
        const std::lock_guard<std::mutex> lock(txQueue.mutex());
        txQueue.setNextMsgId(id);
    }
    void setCompensationImplemented(std::size_t entry)
    {
        compensationBooks.tables().compensationsImplemented[entry] = true;
    }
    void setCompensationOptionNames(std::size_t entry, std::vector<std::string> names)
    {
        compensationBooks.tables().compensationOptionNames[entry] = std::move(names);
    }
    bool ackFlag() { return ackReceived(); }
    // The words of transmit record i.
    std::vector<uint16_t> stackedWords(uint32_t i)
    {
        const std::lock_guard<std::mutex> lock(txQueue.mutex());
        const TxMsgRecord_t& r = txQueue.at(i);
        std::vector<uint16_t> words;
        for (uint32_t k = 0; k < r.length; ++k) {
            words.push_back(txQueue.payload()[(r.startDataPtr + k) & TxDataBufferMask]);
        }
        return words;
    }
    // The payload words of receive record i.
    std::vector<uint16_t> queuedWords(uint32_t i)
    {
        const RxMsgRecord& r = rxQueue.records()[i];
        std::vector<uint16_t> words;
        for (uint32_t k = 0; k < r.dataLen; ++k) {
            words.push_back(rxQueue.words()[(r.startDataPtr + k) & RxDataBufferMask]);
        }
        return words;
    }
};

} // namespace tavu_test

#endif

#ifndef TAVU_DEVICELIB_FPGA_TAVUDEVICE_H
#define TAVU_DEVICELIB_FPGA_TAVUDEVICE_H

#include "devicelib/core/BoolCoder.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/CommandCoder.h"
#include "devicelib/core/CommandMutex.h"
#include "devicelib/core/DoubleCoder.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/core/MultiRangeCoder.h"
#include "devicelib/core/ResidentRing.h"
#include "devicelib/core/RxMessageQueue.h"
#include "devicelib/fpga/CalibrationManager.h"
#include "devicelib/fpga/FrameParser.h"
#include "devicelib/fpga/RxMsgQueueEntry.h"
#include "devicelib/fpga/TavuCalibrationValues.h"
#include "devicelib/fpga/TavuCoders.h"
#include "devicelib/fpga/TavuCommandLink.h"
#include "devicelib/fpga/TavuCommandMutex.h"
#include "devicelib/fpga/TavuCompensationValues.h"
#include "devicelib/fpga/TavuDirectWrites.h"
#include "devicelib/fpga/TavuFeatures.h"
#include "devicelib/fpga/TavuFrameReader.h"
#include "devicelib/fpga/TavuLinkState.h"
#include "devicelib/fpga/TavuLiquidJunction.h"
#include "devicelib/fpga/TavuMessageReader.h"
#include "devicelib/fpga/TavuModalitySwitch.h"
#include "devicelib/fpga/TavuOutgoingQueue.h"
#include "devicelib/fpga/TavuProtocolEncoder.h"
#include "devicelib/fpga/TavuProtocols.h"
#include "devicelib/fpga/TavuRangedValues.h"
#include "devicelib/fpga/TavuRawRing.h"
#include "devicelib/fpga/TavuRegisterImage.h"
#include "devicelib/fpga/TavuRxFraming.h"
#include "devicelib/fpga/TavuSelectors.h"
#include "devicelib/fpga/TavuSwitches.h"
#include "devicelib/fpga/TavuTransportLoops.h"
#include "devicelib/fpga/TavuWorkerThreads.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TavuModelRecord_t;

// The common core of every amplifier reached through an FPGA board (an Opal
// Kelly module or the USB data board).
//
// Commands encode values into a register image of 16-bit words (txWords)
// through the coders the model constructor created; the words changed since
// the last message form a window that stackOutgoingMessage cuts into an
// outgoing message of a 256-entry queue, which the transport's communication
// loop writes to the board. The board's measurement stream arrives in the
// transport's byte ring; the parser thread cuts it into frames, copies their
// samples into a sample ring of 2^28 words and queues one entry per message
// in a 65,536-entry queue, which getNextMessage drains for the application.
//
// Threads of a connected device: the communication loop (the transport's
// send and receive), the parser, and the procedure worker of the base class.
// Locks:
// - commandMutex serialises every operation that encodes into the register
//   image or queues its window; commands from the application, from the
//   procedure worker and the communication loop's resend all take it. No
//   thread takes it twice (see its declaration). It is the outermost lock:
//   a command takes the others below briefly while it holds it, never the
//   other way round;
// - the outgoing queue's own lock (txQueue) guards the queue and the
//   resend's hand-shake; the byte ring's own lock (rawRing) its unparsed
//   length; the message queue's own lock (rxMessages.lock()) its offsets, its claim and
//   parsingStatus; ljMutex the data filter, the procedure state (the base class's
//   procedures part, which is given ljMutex and owns no lock) and the
//   tables of the calibration store (calibration, the base class's), which
//   the procedure worker reads and the commands write under commandMutex
//   and ljMutex both. None of these is held while another lock is taken,
//   except the lock of the procedure drain (the base class's txQueueDrain
//   part), the innermost, which may be taken under the outgoing queue's lock.
//   The receive path's parts own no lock: the frame reader (frameReader)
//   takes the queue's lock and the range marks' one at a time; the message
//   reader (messageReader) takes the queue's lock and ljMutex one at a
//   time, and the range marks' lock under ljMutex, as the base class
//   allows. The transports' shared loop pieces (transportLoops) own no lock
//   either: they take the outgoing queue's lock, the byte ring's, the
//   message queue's and the range marks' one at a time (and the drain's
//   under the queue's, as above); their resend of the image only tries
//   commandMutex, holding none of them.
// Every wait also ends when stopConnectionFlag is set, so disconnecting
// never hangs.
//
// What a transport provides: openConnection, closeConnection, disconnect,
// allocateBuffers and freeBuffers around the byte ring (calling the bodies
// here), and the thread bodies communicationLoop (built from
// sendQueuedMessages, readIntoRxRawBuffer, markStreaming and idleWait) and
// parseDataLoop (runFrameParser with its sync width and batch), with its
// hooks readDataFromDevice and sendQueuedMessage. A model provides
// runResetSequence, the constants, tables and coders.
class TavuDevice : public MessageDispatcher,
                   protected TavuCommandLink,
                   protected TavuModalityLink,
                   protected TavuTransportLink {
public:
    // Sizes of the rings; every index into them is masked.
    static constexpr uint32_t RxMsgBufferSize = 0x10000;
    static constexpr uint32_t RxMsgBufferMask = RxMsgBufferSize - 1;
    // The sample ring of the program: 2^28 values (512 MiB).
    static constexpr uint32_t RxDataBufferSize = TavuFrameReader::MaxRingSize;
    static constexpr uint32_t RxDataBufferMask = RxDataBufferSize - 1;
    // Tests only: the sample ring size of later allocations (frameReader).
    static constexpr uint32_t MinRxDataRingSize = TavuFrameReader::MinRingSize;
    static uint32_t setRxDataRingSize(uint32_t values)
    {
        return TavuFrameReader::setRingSizeSetting(values);
    }
    static constexpr uint32_t TxMsgBufferSize = 256;
    static constexpr uint32_t TxMsgBufferMask = TxMsgBufferSize - 1;
    // Values the caller's buffer of getNextMessage holds.
    static constexpr uint32_t RxOutputCapacity = TavuMessageReader::RxOutputCapacity;

    ~TavuDevice() override;

    // Open, allocate, create the channel data (loading the calibration
    // files), apply the default configuration, start the threads, wait
    // 500 ms and run the model's reset sequence. Answers the first failing
    // step's code, else the reset sequence's. Cleans nothing up on failure:
    // the connect path of the model catalogue runs deinitialize.
    ErrorCodes_t connect(std::string fwPath) override;
    // Stop flag, join the threads, destroy the channel data, free the
    // buffers. Harmless before connect and when run twice.
    void deinitialize() override;
    // Sets or clears the queuing of a message type (rxFraming).
    ErrorCodes_t setRxMessageTypeEnabled(uint16_t messageType, bool enabled) override
    {
        return rxFraming.setTypeEnabled(messageType, enabled);
    }
    // Queues the whole register image as one command message.
    ErrorCodes_t sendCommands() override
    {
        const CommandLock command(commandMutex);
        return sendCommandsHeld();
    }
    // The device's and the FPGA's reset bits (directWrites).
    ErrorCodes_t resetHw(bool reset, bool apply) override
    {
        const CommandLock command(commandMutex);
        return directWrites.resetDevice(reset, apply);
    }
    ErrorCodes_t resetFw(bool reset, bool apply) override
    {
        const CommandLock command(commandMutex);
        return directWrites.resetFpga(reset, apply);
    }

    // Delivers the next received message, or run of data messages, into
    // rxOutput and data (RxOutputCapacity values). ErrorDeviceNotConnected
    // when the queue is empty and the parser has ended;
    // ErrorNoDataAvailable when nothing arrived within 3 ms.
    ErrorCodes_t getNextMessage(RxOutput_t& rxOutput, int16_t* data) override
    {
        return messageReader.getNextMessage(rxOutput, data);
    }
    // Drops every queued message, waiting for a getNextMessage that is
    // converting entries to finish first.
    ErrorCodes_t purgeData() override { return messageReader.purgeData(); }

    // Feature queries (features): Success (with the ranges) when the model
    // created the coders of the feature, else ErrorFeatureNotImplemented
    // with the output untouched.
    ErrorCodes_t hasCalibrationResistors() override
    {
        return features.has(Feature::CalibResistors);
    }
    ErrorCodes_t getHoldingVoltageTunerFeatures(std::vector<RangedMeasurement_t>& ranges) override
    {
        return features.ranges(Feature::VoltageHold, ranges);
    }
    ErrorCodes_t getVoltageStimHalfFeatures(std::vector<RangedMeasurement_t>& ranges) override
    {
        return features.ranges(Feature::VoltageHalf, ranges);
    }
    ErrorCodes_t getHoldingCurrentTunerFeatures(std::vector<RangedMeasurement_t>& ranges) override
    {
        return features.ranges(Feature::CurrentHold, ranges);
    }
    ErrorCodes_t getCurrentStimHalfFeatures(std::vector<RangedMeasurement_t>& ranges) override
    {
        return features.ranges(Feature::CurrentHalf, ranges);
    }
    ErrorCodes_t getLiquidJunctionFeatures(std::vector<RangedMeasurement_t>& ranges) override
    {
        return features.ranges(Feature::LiquidJunction, ranges);
    }
    ErrorCodes_t hasGateVoltages() override { return features.has(Feature::GateVoltages); }
    ErrorCodes_t hasSourceVoltages() override { return features.has(Feature::SourceVoltages); }
    ErrorCodes_t getGateVoltagesFeatures(RangedMeasurement_t& range) override
    {
        return features.range(Feature::GateVoltages, range);
    }
    ErrorCodes_t getSourceVoltagesFeatures(RangedMeasurement_t& range) override
    {
        return features.range(Feature::SourceVoltages, range);
    }
    ErrorCodes_t hasChannelOnOff() override { return features.has(Feature::ChannelOnOff); }
    ErrorCodes_t hasStimulusOnOff() override { return features.has(Feature::StimulusOnOff); }
    ErrorCodes_t hasLiquidJunction() override { return features.has(Feature::LiquidJunction); }
    ErrorCodes_t hasStimHalf() override { return features.has(Feature::VoltageHalf); }
    ErrorCodes_t hasStateArray() override { return features.has(Feature::StateArray); }
    ErrorCodes_t getZapFeatures(RangedMeasurement_t& durationRange) override
    {
        return features.range(Feature::Zap, durationRange);
    }
    // The calibration tables and the files of the last load (calibValues).
    ErrorCodes_t getCalibParams(CalibrationParams_t& calibParams) override
    {
        return calibValues.copyParams(calibParams);
    }
    ErrorCodes_t getCalibFileNames(std::vector<std::string>& fileNames) override
    {
        return calibValues.fileNames(fileNames);
    }
    ErrorCodes_t getCalibFilesFlags(std::vector<std::vector<bool>>& filesFlags) override
    {
        return calibValues.filesFlags(filesFlags);
    }
    ErrorCodes_t getCalibFolder(std::string& folder) override { return calibValues.folder(folder); }
    ErrorCodes_t getCalibMappingFilePath(std::string& path) override
    {
        return calibValues.mappingFilePath(path);
    }

    // Encodes a shunt conductance of 0 for the listed channels in the
    // selected voltage-clamp current range (calibValues).
    ErrorCodes_t resetCalibShConductance(std::vector<uint16_t> channelIndexes, bool apply)
    {
        const CommandLock command(commandMutex);
        return calibValues.resetShConductance(channelIndexes, apply);
    }

    // ---- device commands (TavuDeviceCommands.cpp and the command parts) -----
    //
    // Every command takes commandMutex, checks that the model created its
    // coders (else ErrorFeatureNotImplemented), checks every index and list
    // length it is given (else ErrorValueOutOfRange), where it applies the
    // clamping modality (else ErrorWrongClampModality), and that every value
    // it is given is a finite number (else ErrorValueOutOfRange); a refused
    // command changes nothing and queues nothing. Then it encodes into txWords,
    // stores the value for the accessors, mirrors it into the channel models
    // and, with apply, queues the changed window as a command message.
    // Values are re-expressed in the unit prefix of their range before they
    // are encoded. The value setters answer WarningValueClipped when a value
    // lay outside its range; the clamped value is applied all the same.

    // Pulses the zap bits of the channels for the duration (a zap message);
    // the bits are cleared again in the image afterwards.
    ErrorCodes_t zap(std::vector<uint16_t> channelIndexes, Measurement_t duration) override
    {
        const CommandLock command(commandMutex);
        return directWrites.zap(currentChannelsNum, zapDurationRange, channelIndexes, duration);
    }
    // The holding, half, gate and source values (rangedValues).
    ErrorCodes_t setHoldingVoltageTuner(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> voltages, bool apply) override
    {
        const CommandLock command(commandMutex);
        return rangedValues.set(
            RangedValue::VoltageHold, channelIndexes, std::move(voltages), apply);
    }
    ErrorCodes_t setHoldingCurrentTuner(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> currents, bool apply) override
    {
        const CommandLock command(commandMutex);
        return rangedValues.set(
            RangedValue::CurrentHold, channelIndexes, std::move(currents), apply);
    }
    ErrorCodes_t setVoltageStimHalf(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> voltages, bool apply) override
    {
        const CommandLock command(commandMutex);
        return rangedValues.set(
            RangedValue::VoltageHalf, channelIndexes, std::move(voltages), apply);
    }
    ErrorCodes_t setCurrentStimHalf(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> currents, bool apply) override
    {
        const CommandLock command(commandMutex);
        return rangedValues.set(
            RangedValue::CurrentHalf, channelIndexes, std::move(currents), apply);
    }
    // Voltage clamp only; stores the voltages and encodes them through
    // updateLiquidJunctionVoltage.
    ErrorCodes_t setLiquidJunctionVoltage(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> voltages, bool apply) override
    {
        const CommandLock command(commandMutex);
        return junctionVoltages.set(channelIndexes, std::move(voltages), apply);
    }
    ErrorCodes_t setGateVoltages(std::vector<uint16_t> boardIndexes,
        std::vector<Measurement_t> gateVoltages, bool apply) override
    {
        const CommandLock command(commandMutex);
        return rangedValues.set(
            RangedValue::GateVoltage, boardIndexes, std::move(gateVoltages), apply);
    }
    ErrorCodes_t setSourceVoltages(std::vector<uint16_t> boardIndexes,
        std::vector<Measurement_t> sourceVoltages, bool apply) override
    {
        const CommandLock command(commandMutex);
        return rangedValues.set(
            RangedValue::SourceVoltage, boardIndexes, std::move(sourceVoltages), apply);
    }
    // Range selectors: the range, then every value that depends on it
    // (calibration, holding values, liquid-junction voltages) again, queued
    // once at the end. A voltage-clamp voltage range also selects the
    // liquid-junction range of the same index when the model ties them,
    // which queues whatever apply says.
    ErrorCodes_t setVcCurrentRange(uint16_t rangeIdx, bool apply) override
    {
        const CommandLock command(commandMutex);
        return setVcCurrentRangeHeld(rangeIdx, apply);
    }
    ErrorCodes_t setVcVoltageRange(uint16_t rangeIdx, bool apply) override
    {
        const CommandLock command(commandMutex);
        return setVcVoltageRangeHeld(rangeIdx, apply);
    }
    ErrorCodes_t setCcCurrentRange(uint16_t rangeIdx, bool apply) override
    {
        const CommandLock command(commandMutex);
        return setCcCurrentRangeHeld(rangeIdx, apply);
    }
    ErrorCodes_t setCcVoltageRange(uint16_t rangeIdx, bool apply) override
    {
        const CommandLock command(commandMutex);
        return setCcVoltageRangeHeld(rangeIdx, apply);
    }
    // Re-applies every liquid-junction voltage in the new range; always
    // queues.
    ErrorCodes_t setLiquidJunctionRange(uint16_t rangeIdx) override
    {
        const CommandLock command(commandMutex);
        return junctionVoltages.selectRange(rangeIdx);
    }
    ErrorCodes_t setVcVoltageFilter(uint16_t filterIdx, bool apply) override
    {
        const CommandLock command(commandMutex);
        return selectors.selectFilter(
            TavuSelectors::VcVoltageFilter, vcVoltageFilters, filterIdx, apply);
    }
    ErrorCodes_t setCcCurrentFilter(uint16_t filterIdx, bool apply) override
    {
        const CommandLock command(commandMutex);
        return selectors.selectFilter(
            TavuSelectors::CcCurrentFilter, ccCurrentFilters, filterIdx, apply);
    }
    // The per-channel switches (switches).
    ErrorCodes_t turnStimulusOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        const CommandLock command(commandMutex);
        return turnStimulusOnOffHeld(std::move(channelIndexes), std::move(onValues), apply);
    }
    ErrorCodes_t turnChannelsOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        const CommandLock command(commandMutex);
        return switches.turn(
            TavuSwitches::ChannelSwitch, currentChannelsNum, channelIndexes, onValues, apply);
    }
    ErrorCodes_t turnCalibrationResistorsOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        const CommandLock command(commandMutex);
        return switches.turn(
            TavuSwitches::CalibResistorSwitch, currentChannelsNum, channelIndexes, onValues, apply);
    }
    ErrorCodes_t turnVcCurrentReaderOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        const CommandLock command(commandMutex);
        return turnVcCurrentReaderOnOffHeld(std::move(channelIndexes), std::move(onValues), apply);
    }
    ErrorCodes_t turnCcVoltageReaderOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        const CommandLock command(commandMutex);
        return turnCcVoltageReaderOnOffHeld(std::move(channelIndexes), std::move(onValues), apply);
    }
    ErrorCodes_t turnCcCurrentStimulusOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        const CommandLock command(commandMutex);
        return turnCcCurrentStimulusOnOffHeld(
            std::move(channelIndexes), std::move(onValues), apply);
    }
    // Device-wide readout options; the coder decides what an index beyond
    // its options writes.
    ErrorCodes_t selectVoltageReadout(uint16_t optionIdx, bool apply) override
    {
        const CommandLock command(commandMutex);
        return selectVoltageReadoutHeld(optionIdx, apply);
    }
    ErrorCodes_t selectCurrentReadout(uint16_t optionIdx, bool apply) override
    {
        const CommandLock command(commandMutex);
        return selectCurrentReadoutHeld(optionIdx, apply);
    }
    // The filter of the present reading path follows the sampling rate
    // through the model's maps (a rate missing from a map gives filter 0).
    // Queues nothing; always Success.
    ErrorCodes_t updateFiltersForSamplingRate() override
    {
        const CommandLock command(commandMutex);
        return updateFiltersForSamplingRateHeld();
    }
    // The rate, the filter that follows it, the data filter's coefficients
    // and the state array's reaction time; then the received data still
    // queued are dropped (selectors).
    ErrorCodes_t setSamplingRate(uint16_t rateIdx, bool apply) override
    {
        const CommandLock command(commandMutex);
        return selectors.changeSamplingRate(rateIdx, apply);
    }
    // One bit, or one whole word, anywhere inside the register image;
    // always queued. A bit offset of 16 or more names a bit of a later word.
    ErrorCodes_t setDebugBit(uint16_t wordOffset, uint16_t bitOffset, bool value) override
    {
        const CommandLock command(commandMutex);
        return directWrites.setDebugBit(txWords.size(), wordOffset, bitOffset, value);
    }
    ErrorCodes_t setDebugWord(uint16_t wordOffset, uint16_t value) override
    {
        const CommandLock command(commandMutex);
        return directWrites.setDebugWord(txWords.size(), wordOffset, value);
    }
    // The multi-range compensation values in their new ranges
    // (compensationValues), then applied through the model's
    // setCompensationValues body.
    ErrorCodes_t updateCompensationValues(std::vector<uint16_t> channelIndexes,
        CompensationUserParams_t parameter, std::vector<uint16_t> rangeIndexes, bool apply) override
    {
        const CommandLock command(commandMutex);
        std::vector<double> values;
        const ErrorCodes_t encoded
            = compensationValues.encodeInRanges(channelIndexes, parameter, rangeIndexes, values);
        return encoded != Success ? encoded
                                  : setCompensationValuesHeld(std::move(channelIndexes), parameter,
                                      std::move(values), apply);
    }
    ErrorCodes_t setCustomFlag(uint16_t flagIdx, bool value, bool apply) override
    {
        const CommandLock command(commandMutex);
        return directWrites.setCustomFlag(customFlagsNum, flagIdx, value, apply);
    }
    ErrorCodes_t setCustomOption(uint16_t optionIdx, uint16_t valueIdx, bool apply) override
    {
        const CommandLock command(commandMutex);
        return directWrites.setCustomOption(
            customOptionsNum, customOptionsDescriptions, optionIdx, valueIdx, apply);
    }
    ErrorCodes_t setCustomDouble(uint16_t doubleIdx, double value, bool apply) override
    {
        const CommandLock command(commandMutex);
        return directWrites.setCustomDouble(customDoublesNum, doubleIdx, value, apply);
    }

    // Encodes one channel's stored liquid-junction voltage in the selected
    // liquid-junction range (0 outside voltage clamp; plus the channel's
    // access-resistance calibration while its series-resistance correction
    // is on) and stores the value applied.
    ErrorCodes_t updateLiquidJunctionVoltage(uint16_t channelIdx, bool apply)
    {
        const CommandLock command(commandMutex);
        return updateLiquidJunctionVoltageHeld(channelIdx, apply);
    }

    // Device-wide reader and stimulus switches and compensation operations
    // whose bodies the models give (their forms ending in Held): these
    // take commandMutex and run the body.
    ErrorCodes_t turnCcVoltageReaderOn(bool on, bool apply) override
    {
        const CommandLock command(commandMutex);
        return turnCcVoltageReaderOnHeld(on, apply);
    }
    ErrorCodes_t turnVcCurrentReaderOn(bool on, bool apply) override
    {
        const CommandLock command(commandMutex);
        return turnVcCurrentReaderOnHeld(on, apply);
    }
    ErrorCodes_t turnVcVoltageStimulusOn(bool on, bool apply) override
    {
        const CommandLock command(commandMutex);
        return turnVcVoltageStimulusOnHeld(on, apply);
    }
    ErrorCodes_t turnCcCurrentStimulusOn(bool on, bool apply) override
    {
        const CommandLock command(commandMutex);
        return turnCcCurrentStimulusOnHeld(on, apply);
    }
    ErrorCodes_t enableVcCompensations(bool on, bool apply) override
    {
        const CommandLock command(commandMutex);
        return enableVcCompensationsHeld(on, apply);
    }
    ErrorCodes_t enableCcCompensations(bool on, bool apply) override
    {
        const CommandLock command(commandMutex);
        return enableCcCompensationsHeld(on, apply);
    }
    ErrorCodes_t setCompensationValues(std::vector<uint16_t> channelIndexes,
        CompensationUserParams_t parameter, std::vector<double> values, bool apply) override
    {
        const CommandLock command(commandMutex);
        return setCompensationValuesHeld(
            std::move(channelIndexes), parameter, std::move(values), apply);
    }

    // ---- protocols and the state array (protocols) ----------------------------

    ErrorCodes_t startProtocol() override
    {
        const CommandLock command(commandMutex);
        return startProtocolHeld();
    }
    ErrorCodes_t stopProtocol() override
    {
        const CommandLock command(commandMutex);
        return stopProtocolHeld();
    }
    ErrorCodes_t startStateArray() override
    {
        const CommandLock command(commandMutex);
        return protocols.startStateArray();
    }
    ErrorCodes_t setVoltageProtocolStructure(uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t vRest, bool stopProtocolFirst) override
    {
        const CommandLock command(commandMutex);
        return protocols.setStructure(
            ProtocolSignal_t::Voltage, protocolId, itemsNum, sweepsNum, vRest, stopProtocolFirst);
    }
    ErrorCodes_t setVoltageProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t value0, Measurement_t value0Step, Measurement_t time0,
        Measurement_t time0Step, bool stimHalf) override
    {
        const CommandLock command(commandMutex);
        return protocols.setItem({ProtocolSignal_t::Voltage, ProtocolItemType_t::ProtocolItemStep,
            itemIdx, nextItemIdx, loopReps, applySteps, value0, value0Step, Measurement_t(),
            Measurement_t(), time0, time0Step, stimHalf});
    }
    ErrorCodes_t setVoltageProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t value0, Measurement_t value0Step, Measurement_t value1,
        Measurement_t value1Step, Measurement_t time0, Measurement_t time0Step,
        bool stimHalf) override
    {
        const CommandLock command(commandMutex);
        return protocols.setItem({ProtocolSignal_t::Voltage, ProtocolItemType_t::ProtocolItemRamp,
            itemIdx, nextItemIdx, loopReps, applySteps, value0, value0Step, value1, value1Step,
            time0, time0Step, stimHalf});
    }
    ErrorCodes_t setVoltageProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t value0, Measurement_t value0Step, Measurement_t value1,
        Measurement_t value1Step, Measurement_t freq0, Measurement_t freq0Step,
        bool stimHalf) override
    {
        const CommandLock command(commandMutex);
        return protocols.setItem({ProtocolSignal_t::Voltage, ProtocolItemType_t::ProtocolItemSine,
            itemIdx, nextItemIdx, loopReps, applySteps, value0, value0Step, value1, value1Step,
            freq0, freq0Step, stimHalf});
    }
    ErrorCodes_t setCurrentProtocolStructure(uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t iRest, bool stopProtocolFirst) override
    {
        const CommandLock command(commandMutex);
        return protocols.setStructure(
            ProtocolSignal_t::Current, protocolId, itemsNum, sweepsNum, iRest, stopProtocolFirst);
    }
    ErrorCodes_t setCurrentProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t value0, Measurement_t value0Step, Measurement_t time0,
        Measurement_t time0Step, bool stimHalf) override
    {
        const CommandLock command(commandMutex);
        return protocols.setItem({ProtocolSignal_t::Current, ProtocolItemType_t::ProtocolItemStep,
            itemIdx, nextItemIdx, loopReps, applySteps, value0, value0Step, Measurement_t(),
            Measurement_t(), time0, time0Step, stimHalf});
    }
    ErrorCodes_t setCurrentProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t value0, Measurement_t value0Step, Measurement_t value1,
        Measurement_t value1Step, Measurement_t time0, Measurement_t time0Step,
        bool stimHalf) override
    {
        const CommandLock command(commandMutex);
        return protocols.setItem({ProtocolSignal_t::Current, ProtocolItemType_t::ProtocolItemRamp,
            itemIdx, nextItemIdx, loopReps, applySteps, value0, value0Step, value1, value1Step,
            time0, time0Step, stimHalf});
    }
    ErrorCodes_t setCurrentProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t value0, Measurement_t value0Step, Measurement_t value1,
        Measurement_t value1Step, Measurement_t freq0, Measurement_t freq0Step,
        bool stimHalf) override
    {
        const CommandLock command(commandMutex);
        return protocols.setItem({ProtocolSignal_t::Current, ProtocolItemType_t::ProtocolItemSine,
            itemIdx, nextItemIdx, loopReps, applySteps, value0, value0Step, value1, value1Step,
            freq0, freq0Step, stimHalf});
    }
    ErrorCodes_t setStateArrayStructure(
        uint16_t statesNum, uint16_t initialState, Measurement_t reactionTime) override
    {
        const CommandLock command(commandMutex);
        return protocols.setStateArrayStructure(statesNum, initialState, reactionTime);
    }
    ErrorCodes_t setStateArrayState(uint16_t stateIdx, Measurement_t voltage, bool timeoutEnabled,
        Measurement_t timeout, uint16_t timeoutState, Measurement_t minTriggerValue,
        Measurement_t maxTriggerValue, uint16_t triggerState, bool triggerEnabled,
        bool deltaFlag) override
    {
        const CommandLock command(commandMutex);
        return protocols.setState({stateIdx, voltage, timeoutEnabled, timeout, timeoutState,
            minTriggerValue, maxTriggerValue, triggerState, triggerEnabled, deltaFlag});
    }
    ErrorCodes_t setStateArrayEnabled(uint16_t channelIdx, bool enabled) override
    {
        const CommandLock command(commandMutex);
        return protocols.setStateArrayEnabled(channelIdx, enabled);
    }

    // ---- clamping modality and procedure switches ----------------------------

    // The channels' voltage-clamp switch (switches).
    ErrorCodes_t setChannelsClampingModality(std::vector<uint16_t> channelIndexes,
        std::vector<ClampingModality_t> modalities, bool apply) override
    {
        const CommandLock command(commandMutex);
        return setChannelsClampingModalityHeld(
            std::move(channelIndexes), std::move(modalities), apply);
    }
    // The device's modality with the settings that follow it (modalitySwitch).
    ErrorCodes_t setClampingModalityByIndex(
        uint32_t modalityIdx, bool apply, bool stopProtocolFirst) override
    {
        const CommandLock command(commandMutex);
        return modalitySwitch.select(modalityIdx, apply, stopProtocolFirst);
    }
    // The procedures' switches (switches); commandMutex before ljMutex,
    // which the request holds while it calls back to encode.
    ErrorCodes_t turnOffsetRecalibrationOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        const CommandLock command(commandMutex);
        return switches.switchProcedure(
            procedures, currentChannelsNum, false, channelIndexes, onValues, apply);
    }
    ErrorCodes_t turnLjcOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        const CommandLock command(commandMutex);
        return switches.switchProcedure(
            procedures, currentChannelsNum, true, channelIndexes, onValues, apply);
    }

    // ---- calibration values (TavuCalibrationValues) ---------------------------
    //
    // Each set operation stores the values of the selected range, in the
    // prefix of the quantity's calibration range, and then runs the matching
    // update, which encodes the stored values of the selected range. The
    // tables are written under ljMutex, since the procedure worker reads
    // them.

    // Takes the tables of calibParams that the device has empty
    // (calibValues.takeEmptyTables).
    ErrorCodes_t setCalibParams(CalibrationParams_t calibParams) override
    {
        const CommandLock command(commandMutex);
        return calibValues.takeEmptyTables(calibParams);
    }
    ErrorCodes_t setCalibVcCurrentGain(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> gains, bool apply) override
    {
        return setCalibLocked(
            CalibVcCurrentGain, std::move(channelIndexes), std::move(gains), apply);
    }
    ErrorCodes_t updateCalibVcCurrentGain(std::vector<uint16_t> channelIndexes, bool apply) override
    {
        return updateCalibLocked(CalibVcCurrentGain, std::move(channelIndexes), apply);
    }
    ErrorCodes_t setCalibVcCurrentOffset(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> offsets, bool apply) override
    {
        return setCalibLocked(
            CalibVcCurrentOffset, std::move(channelIndexes), std::move(offsets), apply);
    }
    ErrorCodes_t updateCalibVcCurrentOffset(
        std::vector<uint16_t> channelIndexes, bool apply) override
    {
        return updateCalibLocked(CalibVcCurrentOffset, std::move(channelIndexes), apply);
    }
    ErrorCodes_t setCalibCcVoltageGain(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> gains, bool apply) override
    {
        return setCalibLocked(
            CalibCcVoltageGain, std::move(channelIndexes), std::move(gains), apply);
    }
    ErrorCodes_t updateCalibCcVoltageGain(std::vector<uint16_t> channelIndexes, bool apply) override
    {
        return updateCalibLocked(CalibCcVoltageGain, std::move(channelIndexes), apply);
    }
    ErrorCodes_t setCalibCcVoltageOffset(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> offsets, bool apply) override
    {
        return setCalibLocked(
            CalibCcVoltageOffset, std::move(channelIndexes), std::move(offsets), apply);
    }
    ErrorCodes_t updateCalibCcVoltageOffset(
        std::vector<uint16_t> channelIndexes, bool apply) override
    {
        return updateCalibLocked(CalibCcVoltageOffset, std::move(channelIndexes), apply);
    }
    ErrorCodes_t setCalibVcVoltageGain(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> gains, bool apply) override
    {
        return setCalibLocked(
            CalibVcVoltageGain, std::move(channelIndexes), std::move(gains), apply);
    }
    ErrorCodes_t updateCalibVcVoltageGain(std::vector<uint16_t> channelIndexes, bool apply) override
    {
        return updateCalibLocked(CalibVcVoltageGain, std::move(channelIndexes), apply);
    }
    ErrorCodes_t setCalibVcVoltageOffset(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> offsets, bool apply) override
    {
        return setCalibLocked(
            CalibVcVoltageOffset, std::move(channelIndexes), std::move(offsets), apply);
    }
    ErrorCodes_t updateCalibVcVoltageOffset(
        std::vector<uint16_t> channelIndexes, bool apply) override
    {
        return updateCalibLocked(CalibVcVoltageOffset, std::move(channelIndexes), apply);
    }
    ErrorCodes_t setCalibCcCurrentGain(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> gains, bool apply) override
    {
        return setCalibLocked(
            CalibCcCurrentGain, std::move(channelIndexes), std::move(gains), apply);
    }
    ErrorCodes_t updateCalibCcCurrentGain(std::vector<uint16_t> channelIndexes, bool apply) override
    {
        return updateCalibLocked(CalibCcCurrentGain, std::move(channelIndexes), apply);
    }
    ErrorCodes_t setCalibCcCurrentOffset(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> offsets, bool apply) override
    {
        return setCalibLocked(
            CalibCcCurrentOffset, std::move(channelIndexes), std::move(offsets), apply);
    }
    ErrorCodes_t updateCalibCcCurrentOffset(
        std::vector<uint16_t> channelIndexes, bool apply) override
    {
        return updateCalibLocked(CalibCcCurrentOffset, std::move(channelIndexes), apply);
    }
    ErrorCodes_t setCalibShConductance(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> conductances, bool apply) override
    {
        return setCalibLocked(
            CalibShConductance, std::move(channelIndexes), std::move(conductances), apply);
    }
    ErrorCodes_t updateCalibShConductance(std::vector<uint16_t> channelIndexes, bool apply) override
    {
        return updateCalibLocked(CalibShConductance, std::move(channelIndexes), apply);
    }

    // Whether messages of a type are queued (bit 15 is set on the type).
    bool isRxMessageTypeEnabled(uint16_t messageType) const
    {
        return rxFraming.typeEnabled(messageType);
    }

protected:
    explicit TavuDevice(std::string deviceId);

    // ---- connection steps -------------------------------------------------

    // The message queue, the sample ring, the outgoing queue and the
    // per-channel vectors. The transport allocates its byte ring first, then
    // calls this. ErrorMemoryInitialization, with everything freed, when
    // memory is short.
    ErrorCodes_t allocateBuffers() override;
    // Sleeps 10 ms, then the base body.
    ErrorCodes_t applyDefaultConfiguration() override;
    // Starts the communication loop, the parser and the procedure worker.
    // When a thread cannot be created, stopConnectionFlag is set and connect
    // answers ErrorDeviceConnectionFailed.
    void startWorkerThreads() override;
    // Frees what allocateBuffers allocated; safe on a partial allocation and
    // when run twice. The transport frees its byte ring, then calls this.
    void freeBuffers() override;
    // The base body, then unloadCalibration.
    void destroyChannelData() override;
    // For the transports: their byte ring's allocation, freeing and the
    // commit of a read (rawRing).
    bool allocateRawRing(uint32_t ringBytes, uint32_t spareBytes)
    {
        return rawRing.allocate(ringBytes, spareBytes);
    }
    void freeRawRing() { rawRing.free(); }
    void commitRawRead(uint32_t bytes) { rawRing.commitRead(bytes); }
    // After the board was lost (transportLoops).
    void markStreamBreak() { transportLoops.markStreamBreak(); }
    // Sets stopConnectionFlag, wakes every wait and joins every device
    // thread that runs.
    void joinWorkerThreads() override;
    // Reads the calibration files of this device.
    void loadCalibration() override { calibValues.load(); }

    // ---- the model's record (models/TavuModelRecord.cpp) --------------------

    // For the model constructors: fills every member the record names, each
    // option list's count from the list's size, the selections the device
    // starts with (the default ranges, current filter and sampling rate, the
    // signal ranges and rate they name, and the default modality when the
    // record says so) and the register image, with an empty changed window.
    // The register map is built afterwards from the members filled here.
    void applyModelRecord(const TavuModelRecord_t& record);

    // ---- the transport's part ---------------------------------------------

    // Whether the open board reports that it is ready for its resets and
    // commands at once. While it does, connect skips the waits that the
    // hardware needs (ScopedReadyShortcut); only a simulated board set ready
    // at once reports it. By default (and for every real board) false.
    virtual bool boardReportsReady();
    // Thread body of the communication loop: send queued messages, read the
    // board's stream; returns when stopConnectionFlag is set.
    virtual void communicationLoop() = 0;
    // The transport's read and write steps (TavuTransportLink).
    int32_t readDataFromDevice() override = 0;
    void sendQueuedMessage(uint32_t entryIdx) override = 0;
    // Thread body of the parser: runFrameParser with the transport's sync
    // width, kinds and batch.
    virtual void parseDataLoop() = 0;

    // The pieces of the loops that every transport shares (transportLoops).
    bool sendQueuedMessages() { return transportLoops.sendQueuedMessages(); }
    RxRawRead_t readIntoRxRawBuffer(uint32_t roomBytes)
    {
        return transportLoops.readIntoRxRawBuffer(roomBytes);
    }
    void markStreaming() { transportLoops.markStreaming(); }
    void idleWait(Clock::duration d, const std::function<bool()>& wake = nullptr)
    {
        transportLoops.idleWait(d, wake);
    }
    // Queues the whole register image again from the communication loop
    // (after the board was reopened), once it holds commandMutex, which it
    // never blocks on (transportLoops); queues nothing once
    // stopConnectionFlag is set.
    void resendRegisterImage() { transportLoops.resendRegisterImage(commandMutex); }
    // True on the thread that runs communicationLoop.
    bool isCommunicationThread() const { return workerThreads.isCommunicationThread(); }

    void runFrameParser(uint32_t syncBytes, bool blockedDataKind, uint32_t minBatchBytes)
    {
        transportLoops.runFrameParser(syncBytes, blockedDataKind, minBatchBytes);
    }
    void beginFrameParsing(uint32_t syncBytes, bool blockedDataKind)
    {
        transportLoops.beginFrameParsing(syncBytes, blockedDataKind);
    }
    uint32_t parseRxRawBufferPass() { return transportLoops.parseRxRawBufferPass(); }

    // ---- commands -----------------------------------------------------------

    // Queues the changed window of the image as one outgoing message
    // (transportLoops.queueWindow). Called with commandMutex held.
    void stackOutgoingMessage(std::vector<uint16_t>& txWords, int typeId = TxMsgTypeCommand)
    {
        transportLoops.queueWindow(txWords, typeId);
    }

    // ---- command helpers (TavuDeviceCommands.cpp, TavuDeviceCalibration.cpp) --
    //
    // The pieces the commands are made of, for the commands of this class,
    // of the protocols and the clamping modality, and of the models; most
    // forward to the parts declared with the coders below. Call
    // them with commandMutex held. Lock order: commandMutex first; ljMutex
    // and the queue's lock are taken briefly inside it, never the other way
    // round.

    // The register image steps of the command groups (TavuCommandLink);
    // the checks every command makes are the link's static members.
    void encodeBool(const BoolCoder* coder, uint32_t value) override
    {
        registerImage.encode(coder, value);
    }
    double encodeDouble(const DoubleCoder* coder, double value) override
    {
        return registerImage.encode(coder, value);
    }
    ErrorCodes_t queueIfApplied(bool apply) override;
    ErrorCodes_t queueMessage(TxMsgType_t type, bool wholeImage) override
    {
        transportLoops.queueImage(type, wholeImage);
        return linkStatus();
    }
    ChannelModel* channelModelAt(uint16_t channelIdx) const override;
    ErrorCodes_t commandLinkStatus() const override { return linkStatus(); }

    // The values of the value setters (rangedValues).
    using RangedValue = TavuRangedValues;

    // The calibration bodies (calibValues) on the selected ranges and the
    // calibration store's tables. The forms ending in Locked take
    // commandMutex.
    ErrorCodes_t updateCalibValues(
        TavuCalibQuantity_t quantity, const std::vector<uint16_t>& channelIndexes, bool apply)
    {
        return calibValues.update(quantity, channelIndexes, apply);
    }
    ErrorCodes_t setCalibLocked(TavuCalibQuantity_t quantity, std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> values, bool apply);
    ErrorCodes_t updateCalibLocked(
        TavuCalibQuantity_t quantity, std::vector<uint16_t> channelIndexes, bool apply);

    // ---- state of the link to the board -----------------------------------
    //
    // The failures the transport reports after a command has returned
    // (linkState: a dropped message, a lost board). Commands answer
    // linkStatus() once they have queued their words; getNextMessage answers
    // the lost board once the queue is empty. connect starts with Success.
    TavuLinkState linkState;
    ErrorCodes_t linkStatus() const { return linkState.status(); }
    void setLinkLost(ErrorCodes_t code) { linkState.setLost(code); }
    void setMessageDropped(bool dropped) { linkState.setMessageDropped(dropped); }

    // ---- the parts' settings and the modality helpers ------------------------

    // The protocol's signals and item kinds, as the encoder takes them.
    using ProtocolSignal_t = TavuProtocolEncoder::ProtocolSignal_t;
    using ProtocolItemType_t = TavuProtocolEncoder::ProtocolItemType_t;

    // The steps of the modality switch (TavuModalityLink).
    void setDataFilterSignals(bool voltages, bool currents) override
    {
        {
            const std::lock_guard<std::mutex> lock(ljMutex);
            dataFilter.setVoltageFlag(voltages);
            dataFilter.setCurrentFlag(currents);
        }
        // The coefficients are built for the signals the filter treats; the
        // old ones would go on filtering the other signal.
        computeFilterCoefficients();
    }
    void junctionFollowsModality(bool voltageClamp) override
    {
        voltageClamp ? junctionVoltages.followVoltageClamp()
                     : junctionVoltages.followCurrentClamp();
    }
    bool widestVcCurrentRange(uint32_t& rangeIdx) override
    {
        RangedMeasurement_t widest;
        return getMaxVCCurrentRange(widest, rangeIdx) == Success;
    }

    // ---- command bodies, run with commandMutex held -------------------------
    //
    // A public command takes commandMutex and runs its body. A body that
    // needs another command runs that command's form ending in Held (or
    // one of the helpers above), never the public command, so that no
    // thread takes the lock twice. Each form does and answers what its
    // public command does.
    ErrorCodes_t sendCommandsHeld() { return queueMessage(TxMsgTypeCommand, true); }
    ErrorCodes_t startProtocolHeld() { return protocols.start(); }
    ErrorCodes_t stopProtocolHeld() override { return protocols.stop(); }
    ErrorCodes_t updateLiquidJunctionVoltageHeld(uint16_t channelIdx, bool apply)
    {
        return junctionVoltages.update(channelIdx, apply);
    }
    ErrorCodes_t setVcCurrentRangeHeld(uint16_t rangeIdx, bool apply) override
    {
        return selectors.changeRange(TavuSelectors::VcCurrent, rangeIdx, apply);
    }
    ErrorCodes_t setVcVoltageRangeHeld(uint16_t rangeIdx, bool apply) override
    {
        return selectors.changeRange(TavuSelectors::VcVoltage, rangeIdx, apply);
    }
    ErrorCodes_t setCcCurrentRangeHeld(uint16_t rangeIdx, bool apply) override
    {
        return selectors.changeRange(TavuSelectors::CcCurrent, rangeIdx, apply);
    }
    ErrorCodes_t setCcVoltageRangeHeld(uint16_t rangeIdx, bool apply) override
    {
        return selectors.changeRange(TavuSelectors::CcVoltage, rangeIdx, apply);
    }
    ErrorCodes_t updateFiltersForSamplingRateHeld() { return selectors.followSamplingRate(); }
    ErrorCodes_t selectVoltageReadoutHeld(uint16_t optionIdx, bool apply) override
    {
        return selectors.selectReadout(
            TavuSelectors::VoltageReadout, optionIdx, selectedVoltageReadoutIdx, apply);
    }
    ErrorCodes_t selectCurrentReadoutHeld(uint16_t optionIdx, bool apply) override
    {
        return selectors.selectReadout(
            TavuSelectors::CurrentReadout, optionIdx, selectedCurrentReadoutIdx, apply);
    }
    ErrorCodes_t setChannelsClampingModalityHeld(std::vector<uint16_t> channelIndexes,
        std::vector<ClampingModality_t> modalities, bool apply)
    {
        return switches.setClampingModalities(
            currentChannelsNum, channelIndexes, modalities, apply);
    }
    ErrorCodes_t turnStimulusOnOffHeld(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply)
    {
        return switches.turn(
            TavuSwitches::StimulusSwitch, currentChannelsNum, channelIndexes, onValues, apply);
    }
    ErrorCodes_t turnVcCurrentReaderOnOffHeld(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply)
    {
        return switches.turn(TavuSwitches::VcCurrentReaderSwitch, currentChannelsNum,
            channelIndexes, onValues, apply);
    }
    ErrorCodes_t turnCcVoltageReaderOnOffHeld(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply)
    {
        return switches.turn(TavuSwitches::CcVoltageReaderSwitch, currentChannelsNum,
            channelIndexes, onValues, apply);
    }
    ErrorCodes_t turnCcCurrentStimulusOnOffHeld(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply)
    {
        return switches.turn(TavuSwitches::CcCurrentStimulusSwitch, currentChannelsNum,
            channelIndexes, onValues, apply);
    }

    // The bodies of the commands that the models give, run with
    // commandMutex held; here they answer ErrorFeatureNotImplemented, as
    // the commands do on a device without them. A model overrides these
    // rather than the public commands, so that the commands of this class
    // that run them under the lock (the follow-ups of the clamping
    // modality, updateCompensationValues) reach the model's body.
    ErrorCodes_t turnCcVoltageReaderOnHeld(bool, bool) override
    {
        return ErrorFeatureNotImplemented;
    }
    ErrorCodes_t turnVcCurrentReaderOnHeld(bool, bool) override
    {
        return ErrorFeatureNotImplemented;
    }
    ErrorCodes_t turnVcVoltageStimulusOnHeld(bool, bool) override
    {
        return ErrorFeatureNotImplemented;
    }
    ErrorCodes_t turnCcCurrentStimulusOnHeld(bool, bool) override
    {
        return ErrorFeatureNotImplemented;
    }
    ErrorCodes_t enableVcCompensationsHeld(bool, bool) override
    {
        return ErrorFeatureNotImplemented;
    }
    ErrorCodes_t enableCcCompensationsHeld(bool, bool) override
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCompensationValuesHeld(
        std::vector<uint16_t>, CompensationUserParams_t, std::vector<double>, bool)
    {
        return ErrorFeatureNotImplemented;
    }

    // ---- model constants ----------------------------------------------------

    uint32_t rxSamplesPerMessage = 1;
    int32_t bootWaitSeconds = 1;

    // ---- framing tables and the type filter --------------------------------

    // The model's framing tables, sync word and longest payload, and the
    // bit per message type the parser and the consumer read. The model
    // fills them under the device's names.
    TavuRxFraming rxFraming;
    std::vector<uint16_t>& rxWordOffsets = rxFraming.wordOffsets();
    std::vector<uint16_t>& rxWordLengths = rxFraming.wordLengths();
    uint32_t& rxSyncWord = rxFraming.syncWord();
    uint32_t& rxMaxPayloadBytes = rxFraming.maxPayloadBytes();
    const TavuRxTypeBits& rxEnabledTypesMap = rxFraming.enabledTypes();

    // ---- receive side: the transport's byte ring and the parser -----------

    // The transport's byte ring, with its own lock and conditions (a leaf
    // of the lock order, see its declaration). Allocated and freed by the
    // transport (allocateRawRing, freeRawRing). Its parts under the
    // device's names; the unparsed length takes the ring's lock.
    TavuRawRing rawRing;
    uint8_t* rxRawBuffer() { return rawRing.data(); }
    uint32_t rxRawBufferMask() const { return rawRing.mask(); }
    uint32_t rxRawBufferReadOffset() const { return rawRing.readOffset(); }
    uint32_t rxRawBufferWriteOffset() const { return rawRing.writeOffset(); }
    uint32_t rxRawBufferReadLength() { return rawRing.unparsed(); }
    std::mutex& rxRawMutex() { return rawRing.mutex(); }
    std::condition_variable& rxRawBufferNotEmpty() { return rawRing.notEmpty(); }
    std::condition_variable& rxRawBufferNotFull() { return rawRing.notFull(); }

    // ---- received messages and samples ------------------------------------

    using RxMessages = TavuRxMessages;
    static_assert(RxMessages::Size == RxMsgBufferSize, "the queue's size");
    // The message queue: the parser pushes, getNextMessage claims, copies
    // and releases. Its lock, taken through rxMessages.lock(), also guards
    // parsingStatus and the freeing of the sample ring. In the lock order
    // it may be taken while commandMutex is held; no other lock of the
    // device is taken while it is held, and it is never taken while
    // the outgoing queue's lock, the byte ring's lock or ljMutex is held.
    RxMessages rxMessages;
    // The parser's side: the frame state machine, the sample ring of
    // rxDataRingSize() + 1 values (the last mirrors the first; the size is
    // RxDataBufferSize unless a test set another with setRxDataRingSize,
    // fixed when the buffers are allocated) and its write counters. Owns no
    // lock; it takes the queue's lock and the range marks' one at a time.
    TavuFrameReader frameReader{{rxMessages, rangeMarks, rxEnabledTypesMap, rxWordLengths,
        voltageChannelsNum, currentChannelsNum}};
    // The frame reader's sample ring, its write offset, the last voltage
    // readings and the bytes of its last pass, under the device's names.
    int16_t* rxDataBuffer() { return frameReader.rxDataBuffer(); }
    uint32_t rxDataRingSize() const { return frameReader.rxDataRingSize(); }
    uint32_t rxDataBufferWriteOffset() const { return frameReader.rxDataBufferWriteOffset(); }
    std::vector<int16_t>& lastVoltageSamples() { return frameReader.lastVoltageSamples(); }
    uint32_t rxRawBytesAvailable() const { return frameReader.rxRawBytesAvailable(); }
    uint32_t rxRawBytesToParse() const { return frameReader.rxRawBytesToParse(); }
    // The consumer's side: getNextMessage and purgeData, the rows waiting
    // for the data filter and the type of the message being assembled
    // (lastParsedMsgTypeId). Owns no lock; it takes the queue's lock and
    // ljMutex one at a time, never the one while holding the other.
    TavuMessageReader messageReader{{rxMessages, frameReader, rxEnabledTypesMap, rxWordLengths,
        voltageChannelsNum, currentChannelsNum, parsingStatus, stopConnectionFlag, linkState,
        rangeMarks, deliveredDataRows, ljMutex, dataFilter, procedures, ccLiquidJunctionOffsets,
        downsamplingFlag, selectedDownsamplingRatio, downsamplingOffset}};
    int32_t lastParsedMsgTypeId() const { return messageReader.lastParsedMsgTypeId(); }

    // ---- transmit side ------------------------------------------------------

    // The queue of outgoing messages, with its own lock (see the order at
    // its declaration and at commandMutex) and the resend's hand-shake with
    // commandMutex. Allocated with the buffers.
    TavuOutgoingQueue txQueue{TxMsgBufferSize};
    // The transports' shared loop pieces, the queuing of the image's window
    // and the buffers the loops run over, on the device's parts (the
    // register image and the worker threads are declared below, and only
    // referred to here). Owns no lock.
    TavuTransportLoops transportLoops{
        {*this, registerImage, txQueue, txQueueDrain, rawRing, rxFraming, rxMessages, frameReader,
            rangeMarks, parsingStatus, stopConnectionFlag, voltageChannelsNum, currentChannelsNum,
            voltageResolution, currentResolution, workerThreads}};
    // The register image, its changed window [start, end) and its sizes,
    // which the models fill and the transports read under the device's
    // names.
    TavuRegisterImage registerImage;
    uint16_t& txDataWords = registerImage.dataWords();
    uint16_t& txMaxWords = registerImage.maxWords();
    uint16_t& txMaxRegisters = registerImage.maxRegisters();
    std::vector<uint16_t>& txWords = registerImage.words();
    uint16_t& txModifiedStartingWord = registerImage.startWord();
    uint16_t& txModifiedEndingWord = registerImage.endWord();

    // ---- coders -------------------------------------------------------------
    //
    // Every coder the model created (coders.owned()) and where the commands
    // find them (coders.record()); the model's register map fills both.
    // Filled while the model is constructed, read under commandMutex.
    TavuCoders coders;
    // The protocol and state-array coders (pointers into coders.owned())
    // and the protocol's stopped flag; encodes under commandMutex.
    TavuProtocolEncoder protocolEncoder;
    // The feature queries, over the coder record and the base class's
    // ranges; reads only what the model fixed when it was built.
    using Feature = TavuFeatures;
    TavuFeatures features{coders.record(), protocolEncoder,
        {vcVoltageRanges, ccCurrentRanges, liquidJunctionRanges, gateVoltageRange,
            sourceVoltageRange, zapDurationRange}};
    // The calibration values: the ranges of the calibration coders, which
    // the model gives, and the set and update bodies; the tables are the
    // base class's calibration store's. Called under commandMutex; owns no
    // lock, and reads and writes the tables under ljMutex.
    TavuCalibrationValues calibValues{*this, coders.record(), ljMutex,
        {calibration, vcCurrentRanges, vcVoltageRanges, ccCurrentRanges, ccVoltageRanges,
            liquidJunctionRanges, deviceId, currentChannelsNum, totalBoardsNum}};
    // The per-channel switches, the channels' voltage-clamp switch and the
    // procedures' offset compensation bits. Called under commandMutex; owns
    // no lock.
    TavuSwitches switches{*this, coders.record()};
    // The holding, half, gate and source values, on the base class's kept
    // values and ranges. Called under commandMutex; owns no lock.
    TavuRangedValues rangedValues{*this, coders.record(),
        {selectedClampingModality, currentChannelsNum, totalBoardsNum, vcVoltageRanges,
            ccCurrentRanges, gateVoltageRange, sourceVoltageRange, selectedVoltageHoldVector,
            selectedCurrentHoldVector, selectedVoltageHalfVector, selectedCurrentHalfVector,
            selectedGateVoltageVector, selectedSourceVoltageVector}};
    // The liquid-junction voltages and their offsets of the voltage
    // samples. Called under commandMutex; owns no lock, and writes the kept
    // voltages, the selected range and the offsets under ljMutex.
    TavuLiquidJunction junctionVoltages{*this, coders.record(), ljMutex,
        {selectedLiquidJunctionVector, ccLiquidJunctionOffsets, liquidJunctionRanges,
            liquidJunctionRange, liquidJunctionResolution, currentChannelsNum, allChannelIndexes,
            selectedClampingModality, compensationsEnableFlags[CompRsCp],
            calibration.params().rsCalibration, vcCurrentRanges, ccVoltageRanges}};
    // The protocol and state-array commands, on protocolEncoder, the
    // register image and the base class's selections, limits and protocol
    // books. Called under commandMutex; owns no lock.
    TavuProtocols protocols{*this, protocolEncoder,
        {registerImage.image(), selectedClampingModality, vcVoltageRanges, ccCurrentRanges,
            vcCurrentRanges, voltageProtocolStepImplemented, voltageProtocolRampImplemented,
            voltageProtocolSinImplemented, currentProtocolStepImplemented,
            currentProtocolRampImplemented, currentProtocolSinImplemented, protocolMaxItemsNum,
            protocolTimeRange, positiveProtocolTimeRange, protocolFrequencyRange,
            positiveProtocolFrequencyRange, maxStateArrayStatesNum, samplingRate,
            currentChannelsNum, selectedProtocolId, selectedProtocolItemsNum, selectedProtocolVrest,
            selectedProtocolIrest, stateArrayReactionTime}};
    // The range, filter, sampling-rate and readout selectors, and the
    // range and rate changes with their follow-ups in the parts above.
    // Called under commandMutex; owns no lock, and writes the selected
    // ranges and rate under ljMutex.
    TavuSelectors selectors{*this, coders.record(), ljMutex,
        {{vcCurrentRanges, currentRange, currentResolution},
            {vcVoltageRanges, voltageRange, voltageResolution},
            {ccCurrentRanges, currentRange, currentResolution},
            {ccVoltageRanges, voltageRange, voltageResolution}},
        {samplingRates, realSamplingRatesArray, samplingRate, integrationStep},
        {selectedClampingModality, samplingRateCurrentFilterMap, samplingRateVoltageFilterMap,
            vcCurrentFilters, ccVoltageFilters},
        {calibValues, junctionVoltages, rangedValues, allChannelIndexes,
            liquidJunctionSameRangeAsVcDac, protocols, [this] { computeFilterCoefficients(); },
            messageReader}};
    // The zap pulse, the custom controls, the reset bits and the debug
    // writes. Called under commandMutex; owns no lock.
    TavuDirectWrites directWrites{*this, coders.record()};
    // The device's clamping modality and the settings that follow it, on
    // the base class's modality and ranges. Called under commandMutex; owns
    // no lock.
    TavuModalitySwitch modalitySwitch{*this, *this, coders.record(),
        {clampingModalities, clampingModalitySet, selectedClampingModality,
            previousClampingModality, storedVcCurrentRangeIdx, vcCurrentRanges, vcVoltageRanges,
            ccCurrentRanges, ccVoltageRanges}};
    // The multi-range compensation values, on the register image and the
    // base class's kept values. Called under commandMutex; owns no lock.
    TavuCompensationValues compensationValues{coders.record(),
        {txWords, txModifiedStartingWord, txModifiedEndingWord, compValueMatrix,
            currentChannelsNum}};

    // ---- threads and synchronisation ---------------------------------------

    // The communication loop's and the parser's threads; connect starts
    // them, joinWorkerThreads joins them.
    TavuWorkerThreads workerThreads;
    std::thread& rxThread() { return workerThreads.communicationThread(); }
    std::thread& parserThread() { return workerThreads.parserThread(); }

    // The command lock: a CommandMutex whose release also wakes the
    // communication loop's resend (TavuCommandMutex).
    using DeviceCommandMutex = TavuCommandMutex;

    // Serialises everything that encodes into txWords or queues its window.
    // Not recursive: no thread takes it twice. The public commands take it
    // (CommandLock) and run their bodies, which call only the helpers and
    // the forms ending in Held, all of which expect it held and never
    // take it (a second take stops the program: CommandMutex). It is the
    // outermost lock of the device: while it is held, the outgoing queue's
    // lock (txQueue), ljMutex and the message queue's lock may be taken
    // (briefly, one at a time, the innermost lock of the base class's
    // txQueueDrain too); it is never taken while any of them or the byte
    // ring's lock (rawRing) is held.
    // Its release takes the outgoing queue's lock once the lock is free
    // (TavuOutgoingQueue::noteCommandLockReleased). The communication
    // thread only ever tries it (resendRegisterImage), without the queue's
    // lock, since a holder may wait for that thread to make room in the
    // outgoing queue. The protocol encoder (protocolEncoder), the coders
    // (coders), the calibration values (calibValues), the switches
    // (switches), the value setters (rangedValues), the liquid-junction
    // voltages (junctionVoltages), the protocol commands (protocols), the
    // selectors (selectors), the direct writes (directWrites), the modality
    // switch (modalitySwitch) and the multi-range compensation values
    // (compensationValues) own no lock: they are called under this one.
    // calibValues, junctionVoltages and selectors take ljMutex, which they
    // are given, while they write the tables and settings the procedure
    // worker and the sample conversion read; their callers hold this lock.
    // calibValues also takes ljMutex, without this lock, while it copies
    // the tables out (getCalibParams).
    DeviceCommandMutex commandMutex{txQueue};
    using CommandLock = std::lock_guard<DeviceCommandMutex>;

private:
    // Notifies every condition variable of the device, each after taking
    // its mutex once, so that a waiter sees stopConnectionFlag.
    void wakeAllWaiters();
};

#endif

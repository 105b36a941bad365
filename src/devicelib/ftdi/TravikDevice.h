#ifndef TAVU_DEVICELIB_FTDI_TRAVIKDEVICE_H
#define TAVU_DEVICELIB_FTDI_TRAVIKDEVICE_H

#include "devicelib/core/CommandMutex.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/ftdi/TravikCommandChannel.h"
#include "devicelib/ftdi/TravikCompensations.h"
#include "devicelib/ftdi/TravikConnectSequence.h"
#include "devicelib/ftdi/TravikLinkThreads.h"
#include "devicelib/ftdi/TravikMessageDecoder.h"
#include "devicelib/ftdi/TravikMessageMap.h"
#include "devicelib/ftdi/TravikOutgoingQueue.h"
#include "devicelib/ftdi/TravikProcedureSwitches.h"
#include "devicelib/ftdi/TravikProtocols.h"
#include "devicelib/ftdi/TravikRangeChanges.h"
#include "devicelib/ftdi/TravikReceiveQueue.h"
#include "devicelib/ftdi/TravikSettings.h"
#include "devicelib/ftdi/TravikSwitches.h"
#include "devicelib/ftdi/TravikTuners.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The common core of every amplifier of the FTDI family.
//
// Every command is an opcode with a payload of 16-bit words; the opcodes in
// txAckRequired wait for the device's acknowledgement (sendCommand). The
// transport (TravikFtdiDevice) frames and writes the messages its transmit
// loop takes from the transmit queue, and its receive loop checks the frames
// the device sends, answers them and queues the messages for getNextMessage.
// A model's constructor fills the model tables below (marked "model"); the
// family code hard-codes no bit, register or range.
//
// Threads of a connected device: the transport's receive and transmit loops,
// the procedure worker of the base class (the three started and joined as
// one set, linkThreads), and the application's threads.
// Locks:
// - commandMutex serialises every operation that sends a command: a
//   settings operation holds it for its whole copy, send and commit (the
//   procedure worker's setter calls included), and sendCommand takes it
//   too, so two threads never wait on the one acknowledgement flag. The
//   receive loop's acknowledgements and nacks never take it. It is not
//   recursive, and no thread ever takes it twice (see its declaration);
// - the transmit queue's own lock (txQueue, a TravikOutgoingQueue) guards
//   its records, counters, payload ring and message ids, with its two
//   conditions (a message was queued, room was made);
// - the receive queue's own lock (rxQueue.mutex(), a TravikReceiveQueue)
//   guards its records, word ring, offsets, counts and held records, with
//   its conditions (records queued, records released, the receive loop's
//   wake-up), and the device's parsingStatus, which the queue sets;
// - the command channel's own lock (commandChannel.ackMutex(), a
//   TravikCommandChannel) guards its acknowledgement flag and count, with
//   its condition (ackCv);
// - ljMutex (the base class's) guards the data filter, the state of the
//   procedures part (which is given ljMutex and owns no lock) with its
//   current sums, the per-channel tuner corrections, which the sample
//   decoding reads under it, the message decoder's sample corrections and
//   the resolutions of the rows it decoded, the offset tables of the
//   calibration store (calibration), which the procedure worker reads under
//   it and the commands write under commandMutex and it, and the readout
//   selection, the voltage range and the reported offset that the offset
//   correction (updateReadoutOffset) is derived from on both the control
//   thread and the thread that drains the queue;
// - connectionMutex (the base class's) is held around every driver call on
//   the link.
// None of the transmit queue's lock, the receive queue's and the command
// channel's is held while another is taken, except the lock of the
// procedure drain (the base class's txQueueDrain part), the innermost,
// which the transmit loop takes under the queue's lock.
// The protocol commands (protocols, with their encoder), the switch words
// (switches) and the compensation books and operations (compensationBooks)
// own no lock: they are called under commandMutex. The tuners (tuners) and
// the settings (settings) own none either: called under commandMutex, they
// take ljMutex (given to them) around the values the procedure worker and
// the sample decoding read.
// The message decoder (messageDecoder) owns no lock either: on the thread
// that drains the queue it takes the receive queue's lock and ljMutex
// (given to it) one at a time, never the one while holding the other.
// The procedure switches (procedureSwitches) own none: called without
// commandMutex, they take it for the resting protocol only after the
// procedures part has released ljMutex.
// The range changes on their way (rangeChanges) own none: called under
// commandMutex (the change being sent) and under ackMutex (announcing,
// withdrawing and placing it, counting the acknowledgements); placing one,
// they take the receive queue's lock and then ackMutex, one at a time.
// The range marks' own lock (RangeMarks) is the innermost: taken under
// the command channel's lock (announcing and placing a change) and under
// ljMutex (delivering it), and nothing is taken under it.
// Every wait also ends when stopConnectionFlag is set, except that the two
// loops keep running while a command waits for its acknowledgement
// (waitingAcksNum above 0), so that it can still get its answer.
// The device is the link of each of its parts (the protected bases): an
// entry is either an operation of its own (a Held form, which a model may
// change, a model hook, sendCommandHeld) or declared under "what the parts
// reach of this device".
class TravikDevice : public MessageDispatcher,
                     protected TravikTunerLink,
                     protected TravikProtocolLink,
                     protected TravikCompensationLink,
                     protected TravikThreadsLink,
                     protected TravikCommandLink,
                     protected TravikConnectLink,
                     protected TravikOffsetReportLink,
                     protected TravikSettingsLink,
                     protected TravikProcedureLink {
public:
    // Values of the caller's buffer that getNextMessage fills.
    static constexpr uint32_t RxDataValuesNum = TravikMessageDecoder::RxDataValuesNum;
    // Sizes of the queues and rings; every index into them is masked.
    static constexpr uint32_t RxMsgBufferSize = TravikReceiveQueue::RecordsNum;
    static constexpr uint32_t RxMsgBufferMask = RxMsgBufferSize - 1;
    static constexpr uint32_t RxDataBufferSize = TravikReceiveQueue::WordsNum;
    static constexpr uint32_t RxDataBufferMask = RxDataBufferSize - 1;
    static constexpr uint32_t TxMsgBufferSize = 4096;
    static constexpr uint32_t TxMsgBufferMask = TxMsgBufferSize - 1;
    static constexpr uint32_t TxDataBufferSize = 0x100000;
    static constexpr uint32_t TxDataBufferMask = TxDataBufferSize - 1;
    static constexpr uint32_t RxRawBufferSize = 0x100000;
    static constexpr uint32_t RxRawBufferMask = RxRawBufferSize - 1;
    static constexpr uint32_t TxRawBufferSize = 4096;
    // The longest payload of one sent message: its frame fills txRawBuffer.
    static constexpr uint16_t TxMaxFrameWords = (TxRawBufferSize - 12) / 2;
    // Entries of the per-compensation tables (compensation types 0, 6, 1,
    // 2, 3, 4, 5, 7 in this order, except the effective enables, which are
    // indexed by type).
    static constexpr std::size_t CompensationEntriesNum = TravikCompensations::EntriesNum;

    ~TravikDevice() override;

    // Stop flag, join the threads, destroy the channel data, free the
    // buffers. Harmless before connect, before the channel data exist and
    // when run twice. It does not close the link.
    void deinitialize() override;
    // Sets or clears the queuing of a received code; a code below 0x8000 is
    // taken in its sent form and gets bit 15. Always Success.
    ErrorCodes_t setRxMessageTypeEnabled(uint16_t messageType, bool enabled) override;

    // ---- received messages (the message decoder) --------------------------------

    // The next queued message, or run of like messages merged into one,
    // decoded into rxOutput and data (RxDataValuesNum values), and the drop
    // of every queued message: see TravikMessageDecoder.
    ErrorCodes_t getNextMessage(RxOutput_t& rxOutput, int16_t* data) override
    {
        return messageDecoder.getNextMessage(rxOutput, data);
    }
    ErrorCodes_t purgeData() override { return messageDecoder.purgeData(); }

    // ---- protocols and debug access (protocols) --------------------------------
    //
    // A protocol is its structure (id, item count, sweeps, rest value), then
    // its items in index order, then a start. Every operation holds
    // commandMutex and runs the protocols part's operation (protocols,
    // TravikProtocols: what it answers and sends), coded by its encoder
    // (TravikProtocolEncoder: ranges, rounding, tolerance); the structures,
    // the start and the stop through their Held forms, which a model may
    // change. The items' step values beyond the first and the trailing flag
    // are not used.
    ErrorCodes_t setVoltageProtocolStructure(uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t vRest, bool stopProtocolFirst) override
    {
        const CommandLock command(commandMutex);
        return setVoltageProtocolStructureHeld(
            protocolId, itemsNum, sweepsNum, vRest, stopProtocolFirst);
    }
    ErrorCodes_t setCurrentProtocolStructure(uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t iRest, bool stopProtocolFirst) override
    {
        const CommandLock command(commandMutex);
        return setCurrentProtocolStructureHeld(
            protocolId, itemsNum, sweepsNum, iRest, stopProtocolFirst);
    }
    ErrorCodes_t setVoltageProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t v0, Measurement_t vStep, Measurement_t t0,
        Measurement_t tStep, bool /*vHalfFlag*/) override
    {
        const CommandLock command(commandMutex);
        return encodeVoltageStepItem(
            itemIdx, nextItemIdx, loopReps, applySteps, v0, vStep, t0, tStep);
    }
    // A ramp uses value0, value1 and time0; a sine uses value0 (offset),
    // value1 (amplitude) and freq0.
    ErrorCodes_t setVoltageProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t v0, Measurement_t /*v0Step*/, Measurement_t vFinal,
        Measurement_t /*vFinalStep*/, Measurement_t t0, Measurement_t /*t0Step*/,
        bool /*vHalfFlag*/) override
    {
        const CommandLock command(commandMutex);
        return encodeVoltageRampItem(itemIdx, nextItemIdx, loopReps, applySteps, v0, vFinal, t0);
    }
    ErrorCodes_t setVoltageProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t v0, Measurement_t /*v0Step*/, Measurement_t vAmp,
        Measurement_t /*vAmpStep*/, Measurement_t f0, Measurement_t /*f0Step*/,
        bool /*vHalfFlag*/) override
    {
        const CommandLock command(commandMutex);
        return encodeVoltageSineItem(itemIdx, nextItemIdx, loopReps, applySteps, v0, vAmp, f0);
    }
    ErrorCodes_t setCurrentProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t i0, Measurement_t iStep, Measurement_t t0,
        Measurement_t tStep, bool /*cHalfFlag*/) override
    {
        const CommandLock command(commandMutex);
        return encodeCurrentStepItem(
            itemIdx, nextItemIdx, loopReps, applySteps, i0, iStep, t0, tStep);
    }
    ErrorCodes_t setCurrentProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t i0, Measurement_t /*i0Step*/, Measurement_t iFinal,
        Measurement_t /*iFinalStep*/, Measurement_t t0, Measurement_t /*t0Step*/,
        bool /*cHalfFlag*/) override
    {
        const CommandLock command(commandMutex);
        return encodeCurrentRampItem(itemIdx, nextItemIdx, loopReps, applySteps, i0, iFinal, t0);
    }
    ErrorCodes_t setCurrentProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t i0, Measurement_t /*i0Step*/, Measurement_t iAmp,
        Measurement_t /*iAmpStep*/, Measurement_t f0, Measurement_t /*f0Step*/,
        bool /*cHalfFlag*/) override
    {
        const CommandLock command(commandMutex);
        return encodeCurrentSineItem(itemIdx, nextItemIdx, loopReps, applySteps, i0, iAmp, f0);
    }
    ErrorCodes_t startProtocol() override
    {
        const CommandLock command(commandMutex);
        return startProtocolHeld();
    }
    ErrorCodes_t hasProtocols() override { return protocols.offered(); }
    ErrorCodes_t stopProtocol() override
    {
        const CommandLock command(commandMutex);
        return stopProtocolHeld();
    }
    // Sends the switch-word image with bit bitOffset % 32 of word wordOffset
    // set or cleared (offsets 16-31 change nothing) and keeps it once the
    // device accepted it. ErrorValueOutOfRange for a word beyond the image.
    ErrorCodes_t setDebugBit(uint16_t wordOffset, uint16_t bitOffset, bool value) override
    {
        const CommandLock command(commandMutex);
        return switches.writeDebugBit(wordOffset, bitOffset, value);
    }
    // Opcode 0x0802 with [wordOffset, value].
    ErrorCodes_t setDebugWord(uint16_t wordOffset, uint16_t value) override;

    // ---- connection lifecycle (TravikDeviceConnection.cpp) ----------------------

    // The connect sequence's connect (TravikConnectSequence).
    ErrorCodes_t connect(std::string fwPath) override
    {
        return connectSequence.connect(std::move(fwPath));
    }
    // The dispatcher's channel data (which loads the calibration), under
    // ljMutex because the procedure worker runs already, then the
    // compensation state.
    void createChannelData() override;
    // The connect sequence's default configuration.
    ErrorCodes_t applyDefaultConfiguration() override
    {
        return connectSequence.applyDefaultConfiguration();
    }
    // The connect sequence's reset sequence (with hwResetDelayMs and
    // hwResetPulseMs).
    ErrorCodes_t runResetSequence() override { return connectSequence.runResetSequence(); }
    // reset: sendFwReset; otherwise nothing is sent and Success.
    ErrorCodes_t resetFw(bool reset, bool apply) override;
    // Opcode 0x0803 (not acknowledged), then the reported offset back to 0
    // and its correction re-derived. Answers the send's result.
    ErrorCodes_t sendFwReset() override;
    // The model's default switches (absolute words) in one switch-word
    // message; nothing when the model has none.
    ErrorCodes_t applyDefaultSwitches() override;
    // The protocol bit (commit rule); ErrorFeatureNotImplemented without
    // protocolsImplemented.
    ErrorCodes_t setProtocolSwitch(bool on) override;
    // One register message per default register, in order, up to the first
    // refusal, whose code is answered.
    ErrorCodes_t applyDefaultRegisters() override;

    // Allocates the four queues and rings without throwing; when one cannot
    // be allocated, frees them all and answers ErrorMemoryInitialization.
    // Then sizes the per-channel corrections and values.
    ErrorCodes_t allocateBuffers() override;
    // Frees what is allocated; safe to call twice.
    void freeBuffers() override;
    // The thread set's start and join (linkThreads, TravikLinkThreads):
    // the receive loop, the transmit loop and the procedure worker.
    void startWorkerThreads() override { linkThreads.start(); }
    void joinWorkerThreads() override { linkThreads.join(); }

    // Feature queries: Success when entry k = 0 (type 0), 1 (type 6), 2
    // (type 1), 3 (type 2), 4 (type 3), 5 (type 4), 6 (type 5), 7 (type 7)
    // of compensationsImplemented is set, else ErrorFeatureNotImplemented.
    virtual ErrorCodes_t hasCompensationType0() { return compensationBooks.offered(0); }
    virtual ErrorCodes_t hasCompensationType6() { return compensationBooks.offered(1); }
    virtual ErrorCodes_t hasCompensationType1() { return compensationBooks.offered(2); }
    virtual ErrorCodes_t hasCompensationType2() { return compensationBooks.offered(3); }
    virtual ErrorCodes_t hasCompensationType3() { return compensationBooks.offered(4); }
    virtual ErrorCodes_t hasCompensationType4() { return compensationBooks.offered(5); }
    virtual ErrorCodes_t hasCompensationType5() { return compensationBooks.offered(6); }
    virtual ErrorCodes_t hasCompensationType7() { return compensationBooks.offered(7); }

    // ---- ranges, filters, sampling rate, readouts, modality (settings) ---------
    //
    // Every operation holds commandMutex and runs the settings part's
    // operation (settings, TravikSettings: what it sends, keeps and
    // answers); the ranges, the rate and the readouts through their Held
    // forms, which a model may change. The apply flag is not used.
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
    ErrorCodes_t setVcVoltageFilter(uint16_t filterIdx, bool /*apply*/) override
    {
        const CommandLock command(commandMutex);
        return settings.selectFilter(true, filterIdx);
    }
    ErrorCodes_t setCcCurrentFilter(uint16_t filterIdx, bool /*apply*/) override
    {
        const CommandLock command(commandMutex);
        return settings.selectFilter(false, filterIdx);
    }
    ErrorCodes_t setSamplingRate(uint16_t rateIdx, bool apply) override
    {
        const CommandLock command(commandMutex);
        return setSamplingRateHeld(rateIdx, apply);
    }
    ErrorCodes_t selectVoltageReadout(uint16_t value, bool apply) override
    {
        const CommandLock command(commandMutex);
        return selectVoltageReadoutHeld(value, apply);
    }
    ErrorCodes_t selectCurrentReadout(uint16_t value, bool apply) override
    {
        const CommandLock command(commandMutex);
        return selectCurrentReadoutHeld(value, apply);
    }
    ErrorCodes_t setClampingModalityByIndex(
        uint32_t modalityIdx, bool /*apply*/, bool stopProtocolFirst) override
    {
        const CommandLock command(commandMutex);
        return settings.selectClampingModality(modalityIdx, stopProtocolFirst);
    }

    // ---- holding values, liquid junction, offsets (tuners) ---------------------
    //
    // Every operation holds commandMutex (the procedure worker calls the
    // offset and liquid-junction setters from its thread) and runs the
    // tuners part's operation (tuners, TravikTuners: what it codes, sends,
    // keeps and answers). The apply flag is not used: every call that passes
    // its checks sends at once.
    ErrorCodes_t setHoldingVoltageTuner(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> voltages, bool /*apply*/) override
    {
        const CommandLock command(commandMutex);
        return tuners.setHoldingVoltages(channelIndexes, voltages);
    }
    ErrorCodes_t setHoldingCurrentTuner(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> currents, bool /*apply*/) override
    {
        const CommandLock command(commandMutex);
        return tuners.setHoldingCurrents(channelIndexes, currents);
    }
    ErrorCodes_t setLiquidJunctionVoltage(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> voltages, bool /*apply*/) override
    {
        const CommandLock command(commandMutex);
        return tuners.setLiquidJunctions(channelIndexes, voltages);
    }
    ErrorCodes_t updateLiquidJunctionVoltage(uint16_t channelIdx, bool apply)
    {
        const CommandLock command(commandMutex);
        return updateLiquidJunctionVoltageHeld(channelIdx, apply);
    }
    ErrorCodes_t setCalibVcCurrentOffset(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> offsets, bool /*apply*/) override
    {
        const CommandLock command(commandMutex);
        return tuners.setCalibOffsets(TravikTuners::VcCurrentOffset, channelIndexes, offsets);
    }
    ErrorCodes_t updateCalibVcCurrentOffset(
        std::vector<uint16_t> channelIndexes, bool /*apply*/) override
    {
        const CommandLock command(commandMutex);
        return tuners.updateCalibOffsets(TravikTuners::VcCurrentOffset, channelIndexes);
    }
    ErrorCodes_t setCalibCcVoltageOffset(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> offsets, bool /*apply*/) override
    {
        const CommandLock command(commandMutex);
        return tuners.setCalibOffsets(TravikTuners::CcVoltageOffset, channelIndexes, offsets);
    }
    ErrorCodes_t updateCalibCcVoltageOffset(
        std::vector<uint16_t> channelIndexes, bool /*apply*/) override
    {
        const CommandLock command(commandMutex);
        return tuners.updateCalibOffsets(TravikTuners::CcVoltageOffset, channelIndexes);
    }

    // ---- compensations (the compensations part) ---------------------------------
    //
    // Each operation holds commandMutex and hands the work to the
    // compensations part (compensationBooks), whose operation of the same
    // kind says what it answers, sends and keeps: enableCompensation
    // (enable), enableVcCompensations / enableCcCompensations (enableGroup),
    // setCompensationValues (setValues), setCompensationOptions
    // (setOptions), getCompensationOptions (optionNames),
    // getCompensationControl (control), setCompensationValue (setValue),
    // updateRegisters, sendChannelCompensationFlag (sendChannelFlag) and
    // sendCompensationGroupFlag (sendGroupFlag). Every one leaves
    // selectedChannelIdx as it found it.

    // The entry of the per-entry tables (compensationsImplemented, the
    // option tables) of a compensation type: 0, 2, 3, 4, 5, 6, 1, 7 for
    // types 0 to 7; CompensationEntriesNum for a type beyond them.
    static std::size_t compensationEntry(uint32_t type) { return TravikCompensations::entry(type); }
    ErrorCodes_t enableCompensation(std::vector<uint16_t> channelIndexes, CompensationTypes_t type,
        std::vector<bool> onValues, bool /*apply*/) override
    {
        const CommandLock command(commandMutex);
        return compensationBooks.enable(channelIndexes, type, onValues);
    }
    ErrorCodes_t enableVcCompensations(bool enable, bool apply) override
    {
        const CommandLock command(commandMutex);
        return enableVcCompensationsHeld(enable, apply);
    }
    ErrorCodes_t enableCcCompensations(bool enable, bool apply) override
    {
        const CommandLock command(commandMutex);
        return enableCcCompensationsHeld(enable, apply);
    }
    ErrorCodes_t setCompensationValues(std::vector<uint16_t> channelIndexes,
        CompensationUserParams_t parameter, std::vector<double> values, bool /*apply*/) override
    {
        const CommandLock command(commandMutex);
        return compensationBooks.setValues(channelIndexes, parameter, values);
    }
    ErrorCodes_t setCompensationOptions(std::vector<uint16_t> channelIndexes,
        CompensationTypes_t type, std::vector<uint16_t> optionIdxs, bool /*apply*/) override
    {
        const CommandLock command(commandMutex);
        return compensationBooks.setOptions(channelIndexes, type, optionIdxs);
    }
    ErrorCodes_t getCompensationOptions(
        CompensationTypes_t type, std::vector<std::string>& options) override
    {
        const CommandLock command(commandMutex);
        return compensationBooks.optionNames(type, options);
    }
    ErrorCodes_t getCompensationControl(
        CompensationUserParams_t parameter, CompensationControl_t& control) override
    {
        const CommandLock command(commandMutex);
        return compensationBooks.control(parameter, control);
    }
    // The part's books and the dispatcher's records for the channels (see
    // TravikCompensations::initialize). Models run it first, then fill
    // their controls. Runs with commandMutex held (createChannelData) and
    // takes no lock.
    virtual void initializeCompensations() { compensationBooks.initialize(); }
    ErrorCodes_t setCompensationValue(CompensationControl_t& control, Measurement_t value)
    {
        const CommandLock command(commandMutex);
        return compensationBooks.setValue(control, std::move(value));
    }
    ErrorCodes_t updateRegisters()
    {
        const CommandLock command(commandMutex);
        return compensationBooks.updateRegisters();
    }
    ErrorCodes_t sendChannelCompensationFlag(std::vector<bool>& flags, bool on)
    {
        const CommandLock command(commandMutex);
        return compensationBooks.sendChannelFlag(flags, on);
    }
    ErrorCodes_t sendCompensationGroupFlag(bool& groupFlag, bool on)
    {
        const CommandLock command(commandMutex);
        return compensationBooks.sendGroupFlag(groupFlag, on);
    }

    // ---- switch words and channel switches (the switch-word part) -------------
    //
    // Each operation that sends holds commandMutex and hands the work to the
    // switch-word part (switches, TravikSwitches: the commit rule, the
    // channel lists, what a table without bits answers), on the current
    // channels unless said otherwise. The apply flag is not used: they
    // always send.

    // Per-channel tables (switchChannels): channelOnSwitches,
    // calibResSwitches, vcCurrentReaderSwitches, ccVoltageReaderSwitches.
    // The channel models are not touched.
    ErrorCodes_t turnChannelsOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/) override
    {
        const CommandLock lock(commandMutex);
        return switches.switchChannels(
            switches.tables().channelOnSwitches, channelIndexes, onValues, currentChannelsNum);
    }
    ErrorCodes_t turnCalibrationResistorsOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/) override
    {
        const CommandLock lock(commandMutex);
        return switches.switchChannels(
            switches.tables().calibResSwitches, channelIndexes, onValues, currentChannelsNum);
    }
    ErrorCodes_t turnVcCurrentReaderOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/) override
    {
        const CommandLock lock(commandMutex);
        return switches.switchChannels(switches.tables().vcCurrentReaderSwitches, channelIndexes,
            onValues, currentChannelsNum);
    }
    ErrorCodes_t turnCcVoltageReaderOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/) override
    {
        const CommandLock lock(commandMutex);
        return switches.switchChannels(switches.tables().ccVoltageReaderSwitches, channelIndexes,
            onValues, currentChannelsNum);
    }
    // Device-wide tables (switchDeviceWide).
    ErrorCodes_t turnCcVoltageReaderOn(bool on, bool apply) override
    {
        const CommandLock lock(commandMutex);
        return turnCcVoltageReaderOnHeld(on, apply);
    }
    ErrorCodes_t turnVcCurrentReaderOn(bool on, bool apply) override
    {
        const CommandLock lock(commandMutex);
        return turnVcCurrentReaderOnHeld(on, apply);
    }
    ErrorCodes_t turnVcVoltageStimulusOn(bool on, bool apply) override
    {
        const CommandLock lock(commandMutex);
        return turnVcVoltageStimulusOnHeld(on, apply);
    }
    ErrorCodes_t turnCcCurrentStimulusOn(bool on, bool apply) override
    {
        const CommandLock lock(commandMutex);
        return turnCcCurrentStimulusOnHeld(on, apply);
    }
    // One switch-word message per listed channel (setChannelSwitch, the
    // part's switchStimuli); the channel's model follows only a switch the
    // device accepted. TravikDeviceSwitches.cpp.
    ErrorCodes_t turnStimulusOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override;
    // setClampingModalities.
    ErrorCodes_t setChannelsClampingModality(std::vector<uint16_t> channelIndexes,
        std::vector<ClampingModality_t> modalities, bool /*apply*/) override
    {
        const CommandLock lock(commandMutex);
        return switches.setClampingModalities(channelIndexes, modalities, currentChannelsNum);
    }
    // Start or stop the offset recalibration or the liquid-junction
    // procedure of the listed channels: see TravikProcedureSwitches.
    ErrorCodes_t turnOffsetRecalibrationOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/) override
    {
        return procedureSwitches.switchOffsetRecalibration(channelIndexes, onValues);
    }
    ErrorCodes_t turnLjcOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/) override
    {
        return procedureSwitches.switchLiquidJunction(channelIndexes, onValues);
    }
    // Sets (reset) or clears the device-wide hardware-reset bit.
    ErrorCodes_t resetHw(bool reset, bool apply) override
    {
        const CommandLock lock(commandMutex);
        return resetHwHeld(reset, apply);
    }

    // Feature queries of the switch tables and tuners.
    ErrorCodes_t hasCalibrationResistors() override
    {
        return TravikSwitches::offered(switches.tables().calibResSwitches);
    }
    ErrorCodes_t hasChannelOnOff() override
    {
        return TravikSwitches::offered(switches.tables().channelOnSwitches);
    }
    ErrorCodes_t hasLiquidJunction() override
    {
        return voltageHoldTunerImplemented ? Success : ErrorFeatureNotImplemented;
    }
    // The tuners' ranges (see TravikTuners); the liquid junction's are the
    // holding voltage's.
    ErrorCodes_t getHoldingVoltageTunerFeatures(std::vector<RangedMeasurement_t>& ranges) override
    {
        return tuners.holdingVoltageRanges(ranges);
    }
    ErrorCodes_t getLiquidJunctionFeatures(std::vector<RangedMeasurement_t>& ranges) override
    {
        return getHoldingVoltageTunerFeatures(ranges);
    }
    ErrorCodes_t getHoldingCurrentTunerFeatures(std::vector<RangedMeasurement_t>& ranges) override
    {
        return tuners.holdingCurrentRanges(ranges);
    }

    // The switch-word part's selectChannel; selectedChannelIdx is not
    // changed.
    virtual ErrorCodes_t selectChannel(uint16_t channelIdx)
    {
        const CommandLock lock(commandMutex);
        return switches.selectChannel(channelIdx, currentChannelsNum);
    }
    // The selected channel's option fields, which the compensations part
    // keeps: setSelectedChannelOption is its selectChannelOption,
    // sendSelectedChannelSwitches its sendOptionFields, and
    // updateCompensationSwitches its writeCompensationSwitches (models lay
    // the bits out their own way).
    virtual ErrorCodes_t setSelectedChannelOption(uint16_t optionIdx)
    {
        const CommandLock lock(commandMutex);
        return setSelectedChannelOptionHeld(optionIdx);
    }
    virtual ErrorCodes_t sendSelectedChannelSwitches()
    {
        const CommandLock lock(commandMutex);
        return sendSelectedChannelSwitchesHeld();
    }
    void updateCompensationSwitches(std::vector<uint16_t>& words) override
    {
        compensationBooks.writeCompensationSwitches(words);
    }
    // The image, and (setImage) its replacement without sending: for models
    // that sent the words themselves.
    void setSwitchesStatus(const std::vector<uint16_t>& words)
    {
        const CommandLock lock(commandMutex);
        switches.setImage(words);
    }
    void getSwitchesStatus(std::vector<uint16_t>& words)
    {
        const CommandLock lock(commandMutex);
        words = switches.txSwitchWords();
    }

    // ---- command channel (TravikDeviceCommands.cpp) --------------------------

    // The command channel's send (TravikCommandChannel::send, with
    // txAckRequired and maxTxPayloadWords), under commandMutex.
    ErrorCodes_t sendCommand(uint16_t opcode, std::vector<uint16_t> payload, uint16_t dataLen);
    // Queued at once without commandMutex: the receive loop calls them.
    void sendAck(uint16_t msgId) { commandChannel.sendAck(msgId); }
    void sendNack(uint16_t msgId) { commandChannel.sendNack(msgId); }
    // The command channel's ping, under commandMutex.
    ErrorCodes_t ping() override;

protected:
    // Builds the dispatcher with the serial number, fills the three message
    // maps and gives every member its default. Opens nothing, starts
    // nothing.
    explicit TravikDevice(std::string deviceId);

    // ---- transport hooks (TravikFtdiDevice) -----------------------------------
    //
    // The bodies of the two threads (rxLoop, txLoop: TravikThreadsLink) and
    // the stacking of a message (stackOutgoingMessage: TravikCommandLink).

    // ---- model hooks ------------------------------------------------------------
    //
    // Besides those of the parts' links (selectReadoutCorrections:
    // TravikSettingsLink; compensationsWithinRanges,
    // fillCompensationRegisters, storeCompensationRegisters:
    // TravikCompensationLink):

    // Derives readoutOffsetCorrection from readoutOffset. Called with
    // ljMutex held: the thread that drains the queue calls it on an offset
    // report, the control thread after a readout or range change, and both
    // read the readout selection and the voltage range it uses.
    virtual ErrorCodes_t updateReadoutOffset() = 0;

    // ---- the work of the operations, with commandMutex held --------------------------
    //
    // The Held form of an operation does what the operation of the same name
    // does (see there), for a caller that holds commandMutex already: the
    // operation takes the lock and runs it, and so do the operations that
    // run it as one of their steps. A model that changes an operation that
    // other operations run overrides its Held form, so that both ways reach
    // the change (overriding the operation itself would leave the steps
    // with the family's form).

    // The command channel (commandChannel)
    ErrorCodes_t sendCommandHeld(
        uint16_t opcode, const std::vector<uint16_t>& payload, uint16_t dataLen) override
    {
        return commandChannel.send(opcode, payload, dataLen);
    }
    ErrorCodes_t pingHeld() { return commandChannel.ping(); }
    // The protocols part (protocols)
    ErrorCodes_t setVoltageProtocolStructureHeld(uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t vRest, bool stopProtocolFirst) override
    {
        return protocols.sendStructure(
            true, protocolId, itemsNum, sweepsNum, vRest, stopProtocolFirst);
    }
    ErrorCodes_t setCurrentProtocolStructureHeld(uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t iRest, bool stopProtocolFirst) override
    {
        return protocols.sendStructure(
            false, protocolId, itemsNum, sweepsNum, iRest, stopProtocolFirst);
    }
    ErrorCodes_t startProtocolHeld() override { return protocols.start(); }
    ErrorCodes_t stopProtocolHeld() override { return protocols.stop(); }
    // The settings part (settings)
    ErrorCodes_t setVcCurrentRangeHeld(uint16_t rangeIdx, bool /*apply*/) override
    {
        return settings.selectRange(TravikVcCurrent, rangeIdx);
    }
    ErrorCodes_t setVcVoltageRangeHeld(uint16_t rangeIdx, bool /*apply*/) override
    {
        return settings.selectRange(TravikVcVoltage, rangeIdx);
    }
    ErrorCodes_t setCcCurrentRangeHeld(uint16_t rangeIdx, bool /*apply*/) override
    {
        return settings.selectRange(TravikCcCurrent, rangeIdx);
    }
    ErrorCodes_t setCcVoltageRangeHeld(uint16_t rangeIdx, bool /*apply*/) override
    {
        return settings.selectRange(TravikCcVoltage, rangeIdx);
    }
    virtual ErrorCodes_t setSamplingRateHeld(uint16_t rateIdx, bool /*apply*/)
    {
        return settings.selectSamplingRate(rateIdx);
    }
    ErrorCodes_t selectVoltageReadoutHeld(uint16_t value, bool /*apply*/) override
    {
        return settings.selectReadout(TravikVoltageReadout, value);
    }
    ErrorCodes_t selectCurrentReadoutHeld(uint16_t value, bool /*apply*/) override
    {
        return settings.selectReadout(TravikCurrentReadout, value);
    }
    // The tuners part (tuners)
    ErrorCodes_t updateLiquidJunctionVoltageHeld(uint16_t channelIdx, bool /*apply*/) override
    {
        return tuners.updateLiquidJunction(channelIdx);
    }
    // The compensations part
    ErrorCodes_t enableVcCompensationsHeld(bool enable, bool /*apply*/) override
    {
        return compensationBooks.enableGroup(true, enable);
    }
    ErrorCodes_t enableCcCompensationsHeld(bool enable, bool /*apply*/) override
    {
        return compensationBooks.enableGroup(false, enable);
    }
    ErrorCodes_t setCompensationValueHeld(CompensationControl_t& control, Measurement_t value)
    {
        return compensationBooks.setValue(control, std::move(value));
    }
    ErrorCodes_t updateRegistersHeld() { return compensationBooks.updateRegisters(); }
    ErrorCodes_t sendChannelCompensationFlagHeld(std::vector<bool>& flags, bool on)
    {
        return compensationBooks.sendChannelFlag(flags, on);
    }
    ErrorCodes_t sendCompensationGroupFlagHeld(bool& groupFlag, bool on)
    {
        return compensationBooks.sendGroupFlag(groupFlag, on);
    }
    // The switch-word part
    ErrorCodes_t turnCcVoltageReaderOnHeld(bool on, bool /*apply*/) override
    {
        return switches.switchDeviceWide(TravikSwitches::CcVoltageReaderOn, voltageChannelsNum, on);
    }
    ErrorCodes_t turnVcCurrentReaderOnHeld(bool on, bool /*apply*/) override
    {
        return switches.switchDeviceWide(TravikSwitches::VcCurrentReaderOn, currentChannelsNum, on);
    }
    ErrorCodes_t turnVcVoltageStimulusOnHeld(bool on, bool /*apply*/) override
    {
        return switches.switchDeviceWide(TravikSwitches::VcVoltageStimulus, voltageChannelsNum, on);
    }
    ErrorCodes_t turnCcCurrentStimulusOnHeld(bool on, bool /*apply*/) override
    {
        return switches.switchDeviceWide(TravikSwitches::CcCurrentStimulus, currentChannelsNum, on);
    }
    ErrorCodes_t resetHwHeld(bool reset, bool /*apply*/) override
    {
        return switches.setResetBit(reset);
    }
    ErrorCodes_t setSelectedChannelOptionHeld(uint16_t optionIdx) override
    {
        return compensationBooks.selectChannelOption(optionIdx);
    }
    ErrorCodes_t sendSelectedChannelSwitchesHeld() override
    {
        return compensationBooks.sendOptionFields();
    }

    // ---- protocol helpers (protocols) ---------------------------------------------

    // The output-trigger events (the protocols part's; they take
    // commandMutex).
    ErrorCodes_t setOutputTriggerEvent(
        uint16_t eventIdx, bool flagA, bool flagB, uint16_t selector, Measurement_t time)
    {
        const CommandLock command(commandMutex);
        return protocols.sendOutputTriggerEvent(eventIdx, flagA, flagB, selector, time);
    }
    ErrorCodes_t setRepetitiveOutputTrigger(uint16_t repetitions, bool flagA, bool flagB,
        uint16_t selector, Measurement_t t0, Measurement_t t1, Measurement_t t2, Measurement_t t3)
    {
        const CommandLock command(commandMutex);
        return protocols.sendRepetitiveOutputTrigger(
            repetitions, flagA, flagB, selector, t0, t1, t2, t3);
    }
    // The item operations without the lock: the protocols part checks,
    // codes and sends the item.
    ErrorCodes_t encodeVoltageStepItem(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t v0, Measurement_t vStep, Measurement_t t0,
        Measurement_t tStep)
    {
        return protocols.sendStepItem(
            true, itemIdx, nextItemIdx, loopReps, applySteps, v0, vStep, t0, tStep);
    }
    ErrorCodes_t encodeVoltageRampItem(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t v0, Measurement_t vFinal, Measurement_t t0)
    {
        return protocols.sendRampItem(
            true, itemIdx, nextItemIdx, loopReps, applySteps, v0, vFinal, t0);
    }
    ErrorCodes_t encodeVoltageSineItem(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t v0, Measurement_t vAmp, Measurement_t freq)
    {
        return protocols.sendSineItem(
            true, itemIdx, nextItemIdx, loopReps, applySteps, v0, vAmp, freq);
    }
    ErrorCodes_t encodeCurrentStepItem(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t i0, Measurement_t iStep, Measurement_t t0,
        Measurement_t tStep)
    {
        return protocols.sendStepItem(
            false, itemIdx, nextItemIdx, loopReps, applySteps, i0, iStep, t0, tStep);
    }
    ErrorCodes_t encodeCurrentRampItem(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t i0, Measurement_t iFinal, Measurement_t t0)
    {
        return protocols.sendRampItem(
            false, itemIdx, nextItemIdx, loopReps, applySteps, i0, iFinal, t0);
    }
    ErrorCodes_t encodeCurrentSineItem(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t i0, Measurement_t iAmp, Measurement_t freq)
    {
        return protocols.sendSineItem(
            false, itemIdx, nextItemIdx, loopReps, applySteps, i0, iAmp, freq);
    }

    // ---- switch helpers (TravikDeviceSwitches.cpp) ---------------------------------

    // The protocols part's startResting, under commandMutex.
    void applyRestingProtocol() override
    {
        const CommandLock lock(commandMutex);
        protocols.startResting();
    }
    // Channel c's model, or null when it has none.
    ChannelModel* channelModel(uint16_t c) const override
    {
        const std::vector<ChannelModel*>& models = channelGrid.channelModels();
        return c < models.size() ? models[c] : nullptr;
    }

    // ---- receive-queue helpers ------------------------------------------------------

    // Under the receive queue's lock: getNextMessage holds the n records
    // from the read offset on (and their words) for decoding; then it has
    // consumed `consumed` of them and holds none.
    void holdQueuedRecords(uint32_t n) { rxQueue.holdLocked(n); }
    void releaseHeldRecords(uint32_t consumed) { rxQueue.releaseLocked(consumed); }

    // ---- range changes carried with the data (TravikDeviceRanges.cpp) ---------------
    //
    // A change is marked where the acknowledgement of its switch words
    // arrives (rangeChanges: see TravikRangeChanges) and delivered with the
    // data (messageDecoder).

    // Forgets every mark: the data from now on start in the ranges selected
    // now (when the buffers are allocated and when the threads start).
    void resetRangeMarks() override;
    // The receive loop's part: an acknowledgement came (it ends the wait of
    // the command in flight, and places the change that command carries).
    void acknowledgementReceived() { rangeChanges.acknowledged(); }

    // ---- link helpers -------------------------------------------------------------

    // Whether the loops must end: stopConnectionFlag is set and no command
    // waits for its acknowledgement.
    bool linkStopRequested() const;
    // The dispatcher's procedure worker and filter coefficients, as the
    // thread set and the settings reach them.
    bool startProcedureThread() override { return MessageDispatcher::startProcedureThread(); }
    void joinProcedureThread() override { MessageDispatcher::joinProcedureThread(); }
    void computeFilterCoefficients() override { MessageDispatcher::computeFilterCoefficients(); }
    // Notifies every condition variable of the device, each after taking
    // its mutex once, so that a waiter sees the stop flag.
    void wakeAllWaiters() override;
    // The same for the two loops' idle waits only.
    void wakeLinkLoops() override;

    using CommandLock = std::lock_guard<CommandMutex>;

    // ---- 1. message maps (filled by the constructor) ----------------------------

    // Per received code: a good frame is answered with an acknowledgement, a
    // damaged payload with a nack.
    TravikMessageMap rxAckRequired;
    // Per received code: the receive loop queues the message.
    TravikMessageMap rxMsgTypeEnabled;
    // Per sent opcode: sendCommand waits for the acknowledgement.
    TravikMessageMap txAckRequired;

    // ---- 2. readouts (model) ------------------------------------------------------

    // 0 means that the readout selection is absent.
    uint16_t currentReadoutRegistersNum = 1;
    uint16_t voltageReadoutRegistersNum = 1;
    // Option values accepted, and the register addresses written.
    std::vector<uint16_t> voltageReadoutValues;
    std::vector<uint16_t> currentReadoutValues;
    std::vector<uint16_t> voltageReadoutRegisters;
    std::vector<uint16_t> currentReadoutRegisters;

    // ---- 3. feature flags (model) ---------------------------------------------------

    // Holding-voltage tuner and liquid-junction voltage.
    bool voltageHoldTunerImplemented = false;
    bool currentHoldTunerImplemented = false;
    // Voltage-clamp current offset calibration and the offset recalibration.
    bool vcCurrentOffsetImplemented = false;
    bool ccVoltageOffsetImplemented = false;
    // The switches of the offset recalibration and the liquid-junction
    // procedure, which need the first and the third; owns no lock.
    TravikProcedureSwitches procedureSwitches{
        *this, procedures, vcCurrentOffsetImplemented, voltageHoldTunerImplemented};

    // ---- 4. output triggers (model) -------------------------------------------------

    uint32_t maxOutputTriggerEventsNum = 0;
    uint32_t outputTriggersNum = 0;
    // Enables the repetitive output-trigger events.
    bool repetitiveTriggersAvailable = false;

    // ---- 5. reported offset (model) -------------------------------------------------

    // Code of the reported offset word that means zero.
    double readoutOffsetZeroCode = 0.0;

    // ---- 6. registers (model) -----------------------------------------------------------

    // The registers of the holding values and offsets are the tuners' (14),
    // the compensation-register count the compensation books' (16), the
    // register stride is below (9).

    // ---- 7. switch words -------------------------------------------------------------

    // The switch-word image and the model's switch tables (model: the
    // model fills switches.tables()). Called under commandMutex; owns no
    // lock.
    TravikSwitches switches{*this};

    // ---- 8. protocol feature (model) --------------------------------------------------

    // Whether the model has the protocol bit (its word and mask are in the
    // switch tables); it also enables startProtocol.
    bool protocolsImplemented = false;

    // ---- 9. channel addressing ---------------------------------------------------------

    // The channel whose option fields and compensation bits are written.
    uint16_t selectedChannelIdx = 0;
    // Register of channel c = c * channelRegistersStride + the channel-0
    // register (model); the switch words' stride is in the switch tables.
    uint16_t channelRegistersStride = 0;

    // ---- 10. reset timing (model) ------------------------------------------------------

    int32_t hwResetDelayMs = 50;
    int32_t hwResetPulseMs = 10;

    // ---- 11. command channel -----------------------------------------------------------

    // The command channel's acknowledgement flag (taken under its lock) and
    // the commands waiting for their acknowledgement (see commandChannel).
    bool ackReceived() { return commandChannel.ackReceived(); }
    int32_t waitingAcksNum() const { return commandChannel.waitingAcksNum(); }
    // Longest payload of one sent message; longer ones are split (model).
    uint16_t maxTxPayloadWords = 1;

    // ---- 12. receive queue -------------------------------------------------------------

    // RxMsgBufferSize records and a ring of RxDataBufferSize payload words,
    // the read offset, the counts and the records getNextMessage holds,
    // under the queue's own lock, which also guards parsingStatus (see the
    // order at its declaration and at commandMutex). Allocated with the
    // buffers.
    TravikReceiveQueue rxQueue{parsingStatus};
    // The queue's lock, rings, read offset, count, hold flag and conditions
    // under the names the receive side goes by (read under rxMutex()).
    std::mutex& rxMutex() { return rxQueue.mutex(); }
    const RxMsgRecord* rxMsgBuffer() const { return rxQueue.records(); }
    uint32_t rxMsgBufferReadOffset() const { return rxQueue.readOffset(); }
    uint32_t rxMsgsNum() const { return rxQueue.queued(); }
    bool parsingFlag() const { return rxQueue.holding(); }
    std::condition_variable& rxMsgBufferNotEmpty() { return rxQueue.notEmptyCondition(); }
    std::condition_variable& rxMsgBufferNotFull() { return rxQueue.notFullCondition(); }
    // The sent form of the last message decoded; getNextMessage's thread's.
    uint32_t lastParsedMsgType() const { return messageDecoder.lastParsedMsgType(); }
    // Longest payload of one received message, a data packet (model).
    uint32_t maxRxPayloadWords = 1;

    // ---- 13. transmit queue and the transport's byte buffers ----------------------------

    // TxMsgBufferSize records and a ring of TxDataBufferSize payload words
    // (plus one that mirrors word 0), with the id of the next stacked
    // message, under the queue's own lock (see the order at its declaration
    // and at commandMutex). Allocated with the buffers.
    TravikOutgoingQueue txQueue{TxMsgBufferSize, TxDataBufferSize};
    // RxRawBufferSize bytes plus one that mirrors byte 0; TxRawBufferSize
    // bytes. Allocated by the transport.
    std::unique_ptr<uint8_t[]> rxRawBuffer;
    std::unique_ptr<uint8_t[]> txRawBuffer;
    // Ring position of the sync bytes of the frame being parsed.
    uint32_t rxFrameStartIdx = 0;

    // ---- 14. reported offset and per-channel corrections ------------------------------

    // The device's reported voltage offset, in steps of liquidJunctionResolution.
    // Written under ljMutex by the thread that drains the queue and by the
    // firmware reset.
    std::atomic<double> readoutOffset{0.0};
    // Added to every voltage sample (updateReadoutOffset); written under
    // ljMutex by the control thread and the thread that drains the queue,
    // read by the sample decoding.
    std::atomic<double> readoutOffsetCorrection{0.0};
    // The tuners' registers (model: the model fills tuners.registers()) and
    // their per-channel corrections, zeros after allocateBuffers, written
    // under ljMutex: the sample decoding reads them under it; the values
    // and ranges they code are the dispatcher's. Called under commandMutex;
    // owns no lock, takes ljMutex.
    TravikTuners tuners{*this, ljMutex,
        {vcVoltageRanges, ccCurrentRanges, vcCurrentRanges, ccVoltageRanges,
            selectedVoltageHoldVector, selectedCurrentHoldVector, selectedLiquidJunctionVector,
            calibration, voltageHoldTunerImplemented, vcCurrentOffsetImplemented,
            ccVoltageOffsetImplemented, currentHoldTunerImplemented, voltageChannelsNum}};

    // ---- 15. protocol bookkeeping -------------------------------------------------------

    // The structures, items, output triggers, start and stop, with the
    // count, sweeps and accepted items of the protocol being programmed; it
    // reads the selected ranges and the model's limits and keeps the last
    // protocol programmed (selectedProtocolId and its rest values).
    // Called under commandMutex; owns no lock.
    TravikProtocols protocols{*this, *this,
        {vcVoltageRanges, ccCurrentRanges, positiveProtocolTimeRange,
            positiveProtocolFrequencyRange, protocolMaxItemsNum, maxOutputTriggerEventsNum,
            outputTriggersNum, repetitiveTriggersAvailable, protocolsImplemented,
            selectedClampingModality, selectedProtocolId, selectedProtocolVrest,
            selectedProtocolIrest}};

    // ---- 16. compensations ---------------------------------------------------------------

    // The model's per-entry tables (model: the model fills
    // compensationBooks.tables()), the per-channel effective enables and the
    // option fields, and the compensation operations, which keep the
    // dispatcher's records and write the switch words' compensation bits and
    // option fields. Called under commandMutex; owns no lock.
    TravikCompensations compensationBooks{*this, *this, switches,
        {compensationsEnableFlags, areVcCompensationsActivated, areCcCompensationsActivated,
            compensationControls, compValueMatrix}};

    // ---- 17. threads and locks ------------------------------------------------------------

    // The receive and transmit threads (rxThread(), txThread()) with the
    // procedure worker, started and joined as one set; owns no lock.
    TravikLinkThreads linkThreads{*this, stopConnectionFlag, threadsStarted};

    // Sends the commands (split to maxTxPayloadWords, acknowledged as
    // txAckRequired says) and keeps the acknowledgement state, under its own
    // lock (see the order at its declaration and at commandMutex).
    TravikCommandChannel commandChannel{*this, txAckRequired, maxTxPayloadWords, TxMaxFrameWords};
    // The channel's lock and its condition, under the names the link goes by.
    std::mutex& ackMutex() { return commandChannel.ackMutex(); }
    std::condition_variable& ackCv() { return commandChannel.ackCv(); }

private:
    // The connect and reset sequences; no state, no lock.
    TravikConnectSequence connectSequence{
        *this, *this, protocolsImplemented, hwResetDelayMs, hwResetPulseMs};

protected:
    // Taken by the operations that the application, the procedure worker
    // and the connect sequence call, once per call: no thread ever takes it
    // twice (CommandMutex stops the program when a thread locks it again).
    // An operation that holds it does the rest of its work through
    // functions that expect it held and never take it: those whose names
    // end in Held, the helpers of each section, and the model hooks
    // (initializeCompensations, loadCalibration, updateCompensationSwitches,
    // selectReadoutCorrections, updateReadoutOffset,
    // compensationsWithinRanges, fillCompensationRegisters,
    // storeCompensationRegisters); it never calls an operation that takes
    // it.
    // Order: commandMutex is the outermost lock. While it is held, the
    // command channel's lock (ackMutex, commandChannel's),
    // the transmit queue's lock, the receive queue's lock (rxQueue),
    // ljMutex, connectionMutex and the
    // range marks' lock may be taken (each by the rules above), and the
    // drain's lock (txQueueDrain); it is never taken while one of them is held,
    // so neither loop, nor the sample decoding, nor the procedure worker
    // inside its own locks ever waits for it.
    CommandMutex commandMutex;

private:
    // ---- what the parts reach of this device (their links' other entries) ------

    // The tuners: the current channels and the register stride.
    uint16_t tunerChannelsNum() const override { return currentChannelsNum; }
    uint16_t tunerRegisterStride() const override { return channelRegistersStride; }
    // The compensations: the current channels and the selected channel.
    uint16_t compensationChannelsNum() const override { return currentChannelsNum; }
    uint16_t& compensationChannel() override { return selectedChannelIdx; }
    // The thread set: the receive loop's state for the consumer
    // (parsingStatus, which the receive queue sets under its lock).
    void receiveLoopRunning(bool running) override { rxQueue.setLoopRunning(running); }
    // The command channel: the loops' state and the range change being sent.
    bool loopsStarted() const override { return threadsStarted; }
    bool stopRequested() const override { return stopConnectionFlag; }
    void commandGoesOut(bool carriesRangeChange, uint64_t acksNum) override
    {
        rangeChanges.announceLocked(carriesRangeChange, acksNum);
    }
    void commandUnanswered(bool carriesRangeChange) override
    {
        rangeChanges.withdrawLocked(carriesRangeChange);
    }
    // The connect sequence: clears the stop flag and starts the threads;
    // the dispatcher's default configuration.
    bool startThreads() override;
    ErrorCodes_t applyDispatcherDefaults() override
    {
        return MessageDispatcher::applyDefaultConfiguration();
    }
    // The message decoder: the voltage offset the amplifier reported, kept
    // as readoutOffset with its correction re-derived (updateReadoutOffset),
    // under ljMutex.
    void readoutOffsetReported(double code) override
    {
        readoutOffset = code * liquidJunctionResolution;
        updateReadoutOffset();
    }
    // The settings: the range changes carried by the switch words and the
    // largest current range.
    ErrorCodes_t sendRangeSwitches(const MultiSwitchTable_t& table, uint32_t count, uint16_t idx,
        const RangeResolutions_t& to, bool changes) override;
    bool largestVcCurrentRange(uint32_t& idx) override;

    // The consumer's side of the receive queue: getNextMessage and
    // purgeData, with the sample corrections, the resolutions of the rows
    // decoded (under ljMutex) and the last message's type. Owns no lock; it
    // takes the receive queue's lock and ljMutex (given to it) one at a
    // time, never the one while holding the other.
    TravikMessageDecoder messageDecoder{
        {rxQueue, rxMsgTypeEnabled, voltageChannelsNum, currentChannelsNum, totalChannelsNum,
            maxRxPayloadWords, readoutOffsetZeroCode, rangeMarks, deliveredDataRows, ljMutex,
            dataFilter, procedures, tuners, readoutOffsetCorrection, *this}};

    // Range changes on their way (see acknowledgementReceived): the change
    // that the switch words being sent carry (under commandMutex), announced,
    // withdrawn and placed under the command channel's lock at the
    // acknowledgement count the channel keeps, at the receive queue's next
    // record. Owns no lock.
    TravikRangeChanges rangeChanges{rangeMarks, rxQueue, commandChannel};

    // ---- settings helpers (TravikDeviceSettings.cpp) -----------------------------

    // The ranges, filters, sampling rate, readouts and clamping modality,
    // kept in the dispatcher's records and read from the model's readout
    // tables. Called under commandMutex; owns no lock, takes ljMutex.
    TravikSettings settings{*this, *this, switches, ljMutex,
        {{{{vcCurrentRanges, currentRange, currentResolution},
             {vcVoltageRanges, voltageRange, voltageResolution},
             {ccCurrentRanges, currentRange, currentResolution},
             {ccVoltageRanges, voltageRange, voltageResolution}}},
            vcVoltageFilters, ccCurrentFilters, samplingRates, realSamplingRatesArray, samplingRate,
            integrationStep, hwResetPulseMs,
            {{{voltageReadoutRegistersNum, voltageReadoutValues, voltageReadoutRegisters},
                {currentReadoutRegistersNum, currentReadoutValues, currentReadoutRegisters}}},
            selectedVoltageReadoutIdx, clampingModalities, clampingModalitySet,
            selectedClampingModality, previousClampingModality, storedVcCurrentRangeIdx, dataFilter,
            currentChannelsNum, protocolsImplemented}};
};

#endif

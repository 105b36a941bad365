#ifndef TAVU_DEVICELIB_CORE_MESSAGEDISPATCHER_H
#define TAVU_DEVICELIB_CORE_MESSAGEDISPATCHER_H

#include "devicelib/core/CalibrationFilesAndEeprom.h"
#include "devicelib/core/CalibrationParams.h"
#include "devicelib/core/CalibrationStore.h"
#include "devicelib/core/CalibrationValueCommands.h"
#include "devicelib/core/ChannelGrid.h"
#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/CompensationControl.h"
#include "devicelib/core/CompensationDescriptors.h"
#include "devicelib/core/CompensationOperations.h"
#include "devicelib/core/CompensationTypes.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/CustomControls.h"
#include "devicelib/core/DataFilter.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/FeatureQueries.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/OffsetAndJunctionProcedures.h"
#include "devicelib/core/OptionList.h"
#include "devicelib/core/ProcedureStatus.h"
#include "devicelib/core/ProtocolCommands.h"
#include "devicelib/core/ProtocolLimits.h"
#include "devicelib/core/RangeMarks.h"
#include "devicelib/core/RxOutput.h"
#include "devicelib/core/TxQueueDrain.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class BoardModel;
class ChannelModel;
struct ModelTables_t;

// The abstract amplifier. The application knows a connected device only
// through this class: its virtual operations (commands, feature queries,
// calibration, protocols, the received-data queue) and its accessors. Both
// device families, the FPGA boards and the FTDI amplifiers, derive from it;
// a model's constructor fills the members below with what the amplifier
// offers.
//
// Conventions of the virtual operations:
// - Every operation answers an ErrorCodes_t unless its declaration says
//   otherwise, and throws nothing.
// - Channel operations take the channel indexes first and a list of
//   per-channel values of the same length; board operations take board
//   indexes. An index at or beyond its count answers ErrorValueOutOfRange
//   and changes nothing.
// - A trailing apply flag: false only encodes and stores the value, true
//   also sends it to the device at once.
// - Vectors, strings and measurements are passed by value.
// - An operation a device lacks keeps the default body here, which answers
//   ErrorFeatureNotImplemented and does nothing else; the application reads
//   that answer as the absence of the feature.
//
// Life of a device: built by the model catalogue with its serial number
// (nothing runs, nothing is open); connect() opens the link, allocates the
// buffers, creates the channel data, applies the default configuration,
// starts the device threads (the procedure thread among them) and runs the
// reset sequence; deinitialize() sets stopConnectionFlag, joins the threads,
// destroys the channel data and frees the buffers. Every family runs
// deinitialize() in its destructor, so the threads are joined before the
// members here are destroyed.
//
// Groups of its operations are interfaces of their own, each with the
// default answers of its operations: CalibrationValueCommands (slots
// 19-37), ProtocolCommands (the protocols and the state array, slots
// 67-77), CompensationOperations (the compensations, slots 78-83, their
// descriptors, slots 112-115, and the conversions of their values, slots
// 128-130), FeatureQueries (slots 89-103) and CalibrationFilesAndEeprom
// (slots 104-111). The rest are declared here.
class MessageDispatcher : public CalibrationValueCommands,
                          public ProtocolCommands,
                          public CompensationOperations,
                          public FeatureQueries,
                          public CalibrationFilesAndEeprom {
public:
    virtual ~MessageDispatcher();

    MessageDispatcher(const MessageDispatcher&) = delete;
    MessageDispatcher& operator=(const MessageDispatcher&) = delete;

    // Entry points of the device library. Each asks the back ends (FTDI,
    // USB data board, Opal Kelly) in a fixed order and keeps no state
    // between calls; they are called from several application threads.
    // They are defined above the device families (DeviceEntryPoints.cpp),
    // which the core does not know.

    // Lists the serials of every attached amplifier, back end after back end.
    static ErrorCodes_t detectDevices(std::vector<std::string>& deviceIds);
    // Builds and connects the device of deviceId; on success the caller owns
    // it (disconnect, then delete), on failure the pointer is null.
    static ErrorCodes_t connectDevice(
        std::string deviceId, MessageDispatcher*& messageDispatcher, std::string fwPath);
    static ErrorCodes_t getDeviceInfo(std::string deviceId, int32_t& deviceVersion,
        int32_t& deviceSubversion, int32_t& fwVersion);
    static ErrorCodes_t isDeviceUpgradable(std::string deviceId);
    static ErrorCodes_t upgradeDevice(std::string deviceId);

public:
    // Accessors: what the device offers and its board and channel models.
    // They copy members out into the caller's references and answer an
    // ErrorCodes_t. An option list the model left empty answers
    // ErrorFeatureNotImplemented with the output untouched, which the
    // application reads as the absence of the feature; an index at or beyond
    // its count answers ErrorValueOutOfRange and changes nothing. They take
    // no lock except where noted: the option lists and selections change
    // only on the application's command thread.

    // Channels and boards. The model pointers stay owned by the device and
    // live until its channel data are destroyed.
    ErrorCodes_t getChannelsNumber(uint32_t& voltageChannels, uint32_t& currentChannels);
    ErrorCodes_t getBoardsNumber(uint32_t& boards);
    ErrorCodes_t getBoardModels(std::vector<BoardModel*>& boards);
    // Entry j is channel j.
    ErrorCodes_t getChannelModels(std::vector<ChannelModel*>& channels);
    // Replaces channels with the board's channels; a bad board empties it.
    ErrorCodes_t getBoardChannels(uint16_t boardIdx, std::vector<ChannelModel*>& channels);
    // Appends channel rowIdx of every board, board after board: one row of
    // the channel grid.
    ErrorCodes_t getRowChannels(uint16_t rowIdx, std::vector<ChannelModel*>& channels);
    // Sets the big-plot flag of each listed channel to the value at the same
    // position; a bad index or a value list of another length changes
    // nothing.
    ErrorCodes_t setChannelsInBigPlot(
        std::vector<uint16_t> channelIndexes, std::vector<bool> values);
    ErrorCodes_t setChannelSelected(uint16_t channelIdx, bool selected);
    ErrorCodes_t setAllChannelsSelected(bool selected);
    // One flag per channel model.
    ErrorCodes_t getSelectedChannels(std::vector<bool>& selected);
    // Appends the indexes of the selected channels in increasing order.
    ErrorCodes_t getSelectedChannelsIndexes(std::vector<uint16_t>& channelIndexes);

    // Clamping modality. getClampingModality writes ClampingModalitiesNum
    // when the device offers none. setClampingModality selects the first
    // offered entry equal to modality through setClampingModalityByIndex;
    // the modality already active answers Success and sends nothing.
    ErrorCodes_t getClampingModalities(std::vector<ClampingModality_t>& modalities)
    {
        return clampingModalities.copyEntries(modalities);
    }
    ErrorCodes_t getClampingModality(ClampingModality_t& modality);
    ErrorCodes_t getClampingModalityIdx(uint32_t& idx)
    {
        return clampingModalities.copySelectedIdx(idx);
    }
    ErrorCodes_t setClampingModality(
        ClampingModality_t modality, bool apply, bool stopProtocolFirst);

    // Ranges, filters and sampling rates: the list with its default index,
    // the selected entry, the selected index, and (where the application
    // needs it) the entry of a given index.
    ErrorCodes_t getVCCurrentRanges(std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx)
    {
        return vcCurrentRanges.copyEntries(ranges, defaultIdx);
    }
    ErrorCodes_t getVCCurrentRange(RangedMeasurement_t& range)
    {
        return vcCurrentRanges.copySelected(range);
    }
    ErrorCodes_t getVCCurrentRangeIdx(uint32_t& idx)
    {
        return vcCurrentRanges.copySelectedIdx(idx);
    }
    // The range with the largest maximum (the first of equal ones).
    ErrorCodes_t getMaxVCCurrentRange(RangedMeasurement_t& range, uint32_t& idx);
    ErrorCodes_t getVCVoltageRanges(std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx)
    {
        return vcVoltageRanges.copyEntries(ranges, defaultIdx);
    }
    ErrorCodes_t getVCVoltageRange(RangedMeasurement_t& range)
    {
        return vcVoltageRanges.copySelected(range);
    }
    ErrorCodes_t getVCVoltageRangeIdx(uint32_t& idx)
    {
        return vcVoltageRanges.copySelectedIdx(idx);
    }
    ErrorCodes_t getVCVoltageRangeAt(uint16_t idx, RangedMeasurement_t& range)
    {
        return vcVoltageRanges.copyEntry(idx, range);
    }
    ErrorCodes_t getCCCurrentRanges(std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx)
    {
        return ccCurrentRanges.copyEntries(ranges, defaultIdx);
    }
    ErrorCodes_t getCCCurrentRange(RangedMeasurement_t& range)
    {
        return ccCurrentRanges.copySelected(range);
    }
    ErrorCodes_t getCCCurrentRangeIdx(uint32_t& idx)
    {
        return ccCurrentRanges.copySelectedIdx(idx);
    }
    ErrorCodes_t getCCCurrentRangeAt(uint16_t idx, RangedMeasurement_t& range)
    {
        return ccCurrentRanges.copyEntry(idx, range);
    }
    ErrorCodes_t getCCVoltageRanges(std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx)
    {
        return ccVoltageRanges.copyEntries(ranges, defaultIdx);
    }
    ErrorCodes_t getCCVoltageRange(RangedMeasurement_t& range)
    {
        return ccVoltageRanges.copySelected(range);
    }
    ErrorCodes_t getCCVoltageRangeIdx(uint32_t& idx)
    {
        return ccVoltageRanges.copySelectedIdx(idx);
    }
    ErrorCodes_t getVoltageStimulusFilters(std::vector<Measurement_t>& filters)
    {
        return vcVoltageFilters.copyEntries(filters);
    }
    ErrorCodes_t getVoltageStimulusFilterIdx(uint32_t& idx)
    {
        return vcVoltageFilters.copySelectedIdx(idx);
    }
    ErrorCodes_t getCurrentStimulusFilters(std::vector<Measurement_t>& filters)
    {
        return ccCurrentFilters.copyEntries(filters);
    }
    ErrorCodes_t getCurrentStimulusFilterIdx(uint32_t& idx)
    {
        return ccCurrentFilters.copySelectedIdx(idx);
    }
    ErrorCodes_t getSamplingRates(std::vector<Measurement_t>& rates)
    {
        return samplingRates.copyEntries(rates);
    }
    ErrorCodes_t getSamplingRate(Measurement_t& rate) { return samplingRates.copySelected(rate); }
    ErrorCodes_t getSamplingRateIdx(uint32_t& idx) { return samplingRates.copySelectedIdx(idx); }
    // Ranges of the received voltage and current data; always Success.
    ErrorCodes_t getVoltageRange(RangedMeasurement_t& range);
    ErrorCodes_t getCurrentRange(RangedMeasurement_t& range);

    // Protocols: what protocolLimits answers.
    ErrorCodes_t getProtocolTimeRange(RangedMeasurement_t& range)
    {
        return protocolLimits.copyTimeRange(range);
    }
    ErrorCodes_t getProtocolFrequencyRange(RangedMeasurement_t& range)
    {
        return protocolLimits.copyFrequencyRange(range);
    }
    ErrorCodes_t getMaxProtocolItemsNum(int32_t& itemsNum)
    {
        return protocolLimits.copyMaxItemsNum(itemsNum);
    }
    // A family whose devices start protocols only where the model says so
    // answers from the same flag that lets a start through, so that a
    // protocol the device would refuse is never offered.
    virtual ErrorCodes_t hasProtocols() { return protocolLimits.offered(); }
    ErrorCodes_t hasProtocolStepFeature() { return protocolLimits.stepOffered(); }
    ErrorCodes_t hasProtocolRampFeature() { return protocolLimits.rampOffered(); }
    ErrorCodes_t hasProtocolSinFeature() { return protocolLimits.sinOffered(); }

    // Model-defined controls, identity, downsampling, compensations.
    // The model-defined controls: what customControls answers.
    ErrorCodes_t getCustomOptions(std::vector<std::string>& names,
        std::vector<std::vector<std::string>>& options, std::vector<uint16_t>& defaults)
    {
        return customControls.copyOptions(names, options, defaults);
    }
    ErrorCodes_t getCustomDoubles(std::vector<std::string>& names,
        std::vector<RangedMeasurement_t>& ranges, std::vector<double>& defaults)
    {
        return customControls.copyDoubles(names, ranges, defaults);
    }
    ErrorCodes_t getDeviceId(std::string& id);
    std::string getDeviceName();
    ErrorCodes_t getDownsamplingRatio(uint32_t& ratio);
    ErrorCodes_t getMaxDownsamplingRatio(uint32_t& ratio);
    // The compensation descriptors: what compensationDescriptors answers.
    ErrorCodes_t hasCompensationControl(CompensationUserParams_t parameter)
    {
        return compensationDescriptors.hasControl(parameter);
    }
    ErrorCodes_t getCompensationFeatures(CompensationUserParams_t parameter,
        std::vector<RangedMeasurement_t>& perChannelRanges, double& value) override
    {
        return compensationDescriptors.copyFeatures(
            parameter, currentChannelsNum, perChannelRanges, value);
    }
    ErrorCodes_t getCompValueMatrix(std::vector<std::vector<double>>& matrix);

    // Per-channel procedure results, one entry per requested channel in the
    // order of the request. An empty request, or an index at or beyond the
    // channel count, answers ErrorValueOutOfRange. The procedures read them
    // under ljMutex.
    ErrorCodes_t getOffsetRecalibStatuses(
        std::vector<uint16_t> channelIndexes, std::vector<ProcedureStatus_t>& statuses)
    {
        return procedures.copyOffsetRecalibStatuses(channelIndexes, currentChannelsNum, statuses);
    }
    ErrorCodes_t getLiquidJunctionStatuses(
        std::vector<uint16_t> channelIndexes, std::vector<ProcedureStatus_t>& statuses)
    {
        return procedures.copyLiquidJunctionStatuses(channelIndexes, currentChannelsNum, statuses);
    }
    ErrorCodes_t getLiquidJunctionVoltages(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t>& voltages)
    {
        return procedures.copyLiquidJunctionVoltages(channelIndexes, currentChannelsNum, voltages);
    }

    // Received data: the application's sample buffer, the conversion of raw
    // samples to values in the units of the present ranges, and the
    // downsampling of what the device hands out.

    // The sample buffer of 0x100000 int16 values (not cleared). Allocation
    // never throws: it answers ErrorMemoryInitialization with a null pointer
    // when memory is short. Freeing a null pointer does nothing.
    static ErrorCodes_t allocateRxDataBuffer(int16_t*& data);
    static ErrorCodes_t deallocateRxDataBuffer(int16_t*& data);
    // out[i] = in[i] times the current (voltage) resolution for i < count.
    ErrorCodes_t convertCurrentValues(const int16_t* in, double* out, int32_t count);
    ErrorCodes_t convertVoltageValues(const int16_t* in, double* out, int32_t count);
    // rows rows of channels values each (the first voltageChannels of a row
    // voltages, the others currents), converted as the two calls above
    // convert them, into out, a ring that reader threads may be copying
    // from: every double is stored whole, the whole cache lines streamed to
    // memory (streamScaledRowsShared). Both resolutions are read once,
    // at the call.
    ErrorCodes_t convertRowsIntoShared(
        const int16_t* in, double* out, uint32_t rows, uint32_t channels, uint32_t voltageChannels);
    // Range changes carried with the data. A device that carries them
    // (carriesRangeMarks) marks the output row from which each range change
    // applies: the rows it received before the board took the change keep
    // the old resolutions, however long they waited in its buffers. Rows
    // are those of the data messages getNextMessage handed out, counted
    // from the connection (getDeliveredDataRows, read on the thread that
    // calls getNextMessage, is the count after the last one).
    bool carriesRangeMarks() const { return rangeMarksCarried; }
    uint64_t getDeliveredDataRows() const
    {
        return deliveredDataRows.load(std::memory_order_relaxed);
    }
    // The resolutions of the rows handed out before the oldest mark not yet
    // taken.
    void getDataResolutions(double& voltageRes, double& currentRes) const
    {
        rangeMarks.baseResolutions(voltageRes, currentRes);
    }
    // Takes the oldest mark whose row lies before beforeRow; false when
    // there is none.
    bool takeRangeMark(uint64_t beforeRow, RangeMark_t& mark)
    {
        return rangeMarks.take(beforeRow, mark);
    }
    // A ratio of 0 answers ErrorValueOutOfRange and changes nothing; any
    // other ratio is stored and the filters are recomputed.
    ErrorCodes_t setDownsamplingRatio(uint32_t ratio);

    // Connection (slots 1-5).
    virtual ErrorCodes_t connect(std::string fwPath) = 0;
    virtual void deinitialize() = 0;
    virtual ErrorCodes_t disconnect() = 0;
    virtual ErrorCodes_t setRxMessageTypeEnabled(uint16_t messageType, bool enabled) = 0;
    virtual ErrorCodes_t sendCommands() { return ErrorFeatureNotImplemented; }

    // Protocol and state-array start and stop, zap, resets (slots 6-11).
    virtual ErrorCodes_t startProtocol() { return ErrorFeatureNotImplemented; }
    virtual ErrorCodes_t stopProtocol() { return ErrorFeatureNotImplemented; }
    virtual ErrorCodes_t startStateArray() { return ErrorFeatureNotImplemented; }
    virtual ErrorCodes_t zap(std::vector<uint16_t> /*channelIndexes*/, Measurement_t /*duration*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t resetHw(bool /*reset*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t resetFw(bool /*reset*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }

    // Per-channel and per-board values (slots 12-18).
    virtual ErrorCodes_t setHoldingVoltageTuner(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*voltages*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setHoldingCurrentTuner(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*currents*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setVoltageStimHalf(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*voltages*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCurrentStimHalf(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*currents*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setLiquidJunctionVoltage(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<Measurement_t> /*voltages*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setGateVoltages(std::vector<uint16_t> /*boardIndexes*/,
        std::vector<Measurement_t> /*gateVoltages*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setSourceVoltages(std::vector<uint16_t> /*boardIndexes*/,
        std::vector<Measurement_t> /*sourceVoltages*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }

    // Ranges and filters (slots 38-44).
    virtual ErrorCodes_t setVcCurrentRange(uint16_t /*rangeIdx*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setVcVoltageRange(uint16_t /*rangeIdx*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCcCurrentRange(uint16_t /*rangeIdx*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCcVoltageRange(uint16_t /*rangeIdx*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setLiquidJunctionRange(uint16_t /*rangeIdx*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setVcVoltageFilter(uint16_t /*filterIdx*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCcCurrentFilter(uint16_t /*filterIdx*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }

    // Channel switches, clamping modality, readouts, procedures (slots 45-58).
    virtual ErrorCodes_t turnStimulusOnOff(
        std::vector<uint16_t> /*channelIndexes*/, std::vector<bool> /*onValues*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t turnChannelsOnOff(
        std::vector<uint16_t> /*channelIndexes*/, std::vector<bool> /*onValues*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t turnCalibrationResistorsOnOff(
        std::vector<uint16_t> /*channelIndexes*/, std::vector<bool> /*onValues*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t hasCalibrationResistors() { return ErrorFeatureNotImplemented; }
    virtual ErrorCodes_t turnVcCurrentReaderOnOff(
        std::vector<uint16_t> /*channelIndexes*/, std::vector<bool> /*onValues*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t turnCcVoltageReaderOnOff(
        std::vector<uint16_t> /*channelIndexes*/, std::vector<bool> /*onValues*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setChannelsClampingModality(std::vector<uint16_t> /*channelIndexes*/,
        std::vector<ClampingModality_t> /*modalities*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t turnCcCurrentStimulusOnOff(
        std::vector<uint16_t> /*channelIndexes*/, std::vector<bool> /*onValues*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setClampingModalityByIndex(
        uint32_t /*modalityIdx*/, bool /*apply*/, bool /*stopProtocolFirst*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t selectVoltageReadout(uint16_t /*optionIdx*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t selectCurrentReadout(uint16_t /*optionIdx*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t turnOffsetRecalibrationOnOff(
        std::vector<uint16_t> /*channelIndexes*/, std::vector<bool> /*onValues*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t turnLjcOnOff(
        std::vector<uint16_t> /*channelIndexes*/, std::vector<bool> /*onValues*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    // The same as turnLjcOnOff with the same arguments.
    virtual ErrorCodes_t turnDocOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply);

    // Sampling rate and debug access (slots 59-62).
    virtual ErrorCodes_t updateFiltersForSamplingRate() { return ErrorFeatureNotImplemented; }
    virtual ErrorCodes_t setSamplingRate(uint16_t /*rateIdx*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setDebugBit(
        uint16_t /*wordOffset*/, uint16_t /*bitOffset*/, bool /*value*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setDebugWord(uint16_t /*wordOffset*/, uint16_t /*value*/)
    {
        return ErrorFeatureNotImplemented;
    }

    // Device-wide reader and stimulus switches (slots 63-66).
    virtual ErrorCodes_t turnCcVoltageReaderOn(bool /*on*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t turnVcCurrentReaderOn(bool /*on*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t turnVcVoltageStimulusOn(bool /*on*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t turnCcCurrentStimulusOn(bool /*on*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }

    // Model-defined device-wide controls (slots 84-86).
    virtual ErrorCodes_t setCustomFlag(uint16_t /*flagIdx*/, bool /*value*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCustomOption(
        uint16_t /*optionIdx*/, uint16_t /*valueIdx*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCustomDouble(uint16_t /*doubleIdx*/, double /*value*/, bool /*apply*/)
    {
        return ErrorFeatureNotImplemented;
    }

    // Received data (slots 87-88). data is the caller's buffer of 0x100000
    // int16 values.
    virtual ErrorCodes_t getNextMessage(RxOutput_t& /*rxOutput*/, int16_t* /*data*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t purgeData() { return ErrorFeatureNotImplemented; }

    // Connection steps (slots 116-127), run by connect() and deinitialize()
    // in this order: open, allocate, create channel data (which loads the
    // calibration), apply the default configuration, start the threads, run
    // the reset sequence; at the end join the threads, destroy the channel
    // data (which unloads the calibration), free the buffers, and the
    // transport closes the link.
    virtual ErrorCodes_t openConnection(std::string fwPath) = 0;
    virtual ErrorCodes_t allocateBuffers() = 0;
    // Base body: channels per board, the board and channel models, the
    // filter histories, the per-channel procedure state and liquid-junction
    // values, then loadCalibration(). Model constants it cannot use (no
    // boards, a default liquid-junction range beyond the table) leave the
    // dependent data empty or at their previous values instead of being
    // indexed.
    virtual void createChannelData();
    // Base body: in voltage clamp by default, encodes the default state
    // through the device's own setters (apply false); then sends the whole
    // register image, waits 100 ms and answers Success.
    virtual ErrorCodes_t applyDefaultConfiguration();
    virtual void startWorkerThreads() = 0;
    virtual ErrorCodes_t runResetSequence() = 0;
    virtual ErrorCodes_t closeConnection() = 0;
    virtual void freeBuffers() = 0;
    // Base body: frees the filter histories and the board and channel
    // models. Safe to run twice, and before createChannelData.
    virtual void destroyChannelData();
    virtual void joinWorkerThreads() = 0;
    virtual void loadCalibration() { }
    virtual void unloadCalibration() { }

    // ---- Offset recalibration and liquid-junction procedures ----------
    //
    // Resets of the procedures' results. Each answers ErrorValueOutOfRange,
    // changing nothing, for an empty channel list or an index beyond the
    // channels; otherwise it marks the listed channels ProcedureReset and
    // answers what the setter answers.
    //
    // Sends, for the listed channels, the voltage-clamp current offsets of
    // the selected current range as they were loaded from the calibration
    // files (the neutral 0 A where the files gave none).
    ErrorCodes_t resetOffsetRecalibration(std::vector<uint16_t> channelIndexes, bool apply);
    // Sends a liquid-junction voltage of 0 V to the listed channels.
    ErrorCodes_t resetLiquidJunctionVoltage(std::vector<uint16_t> channelIndexes, bool apply);

protected:
    // Starts the procedures' thread; the families call it from
    // startWorkerThreads. Answers false, starting nothing, when a procedure
    // thread already runs or the thread could not be created.
    bool startProcedureThread();
    // Ends the procedures' thread: sets stopConnectionFlag, wakes the thread
    // from its waits (on ljMutex and on the drain, txQueueDrain) and joins it. Does
    // nothing more when no thread runs. The families call it from
    // joinWorkerThreads.
    void joinProcedureThread();

    // Stores the serial number; every other member takes its default below.
    // Starts nothing and opens nothing.
    explicit MessageDispatcher(std::string deviceId);

    // One step of the data filter (dataFilter) of row channelIdx at its
    // present position; the caller advances the position after each
    // complete sample of all channels. Takes no lock: the families filter
    // under ljMutex.
    double applyFilter(uint16_t channelIdx, double x, const double num[2], const double den[2])
    {
        return dataFilter.step(channelIdx, x, num, den);
    }
    // Recomputes the data filter's coefficients from the sampling period,
    // the downsampling and the filter settings, and clears the histories.
    // Takes ljMutex, so it never overlaps a filter step; it must not be
    // called with ljMutex held.
    void computeFilterCoefficients();

    // Builds one board model per board, each with its channel models, unless
    // the boards exist already, and lists all channel models board after
    // board in channelGrid.
    void createModels(uint16_t boardsNum, uint16_t channelsPerBoard)
    {
        channelGrid.create(boardsNum, channelsPerBoard);
    }

    // Takes the tables of a model's record (ModelTables.cpp): every table
    // into the member of its name, every count of a list from its size, the
    // firmware name only when the record states one, and the signal ranges,
    // resolutions, sampling rate and period the defaults name. The families
    // call it first when they apply their records.
    void applyModelTables(const ModelTables_t& tables);

    // Members without a meaningful default are filled by the model's
    // constructor, by connect() or by the setters before anything reads
    // them.

    // Firmware: what an upgrade of this model brings, and the name of the
    // firmware the model expects.
    std::string upgradeNotes;
    std::string fwName = "UNDEFINED";

    // Channels and boards; channelsPerBoard = currentChannelsNum /
    // totalBoardsNum once the channel data exist.
    uint16_t voltageChannelsNum = 1;
    uint16_t currentChannelsNum = 1;
    uint16_t totalChannelsNum = 2;
    uint16_t totalBoardsNum = 1;
    uint16_t channelsPerBoard = 1;

    // Protocols and the state array. The protocol limits belong to
    // protocolLimits; the device and its model fill and read them by the
    // names that follow it. protocolMaxItemsNum 0 means that the device runs
    // no protocols.
    uint32_t maxStateArrayStatesNum = 0;
    double clockFrequency = 1.0e7;
    ProtocolLimits protocolLimits;
    uint32_t& protocolMaxItemsNum = protocolLimits.maxItemsNum();
    bool& voltageProtocolStepImplemented = protocolLimits.voltageStepImplemented();
    bool& voltageProtocolRampImplemented = protocolLimits.voltageRampImplemented();
    bool& voltageProtocolSinImplemented = protocolLimits.voltageSinImplemented();
    bool& currentProtocolStepImplemented = protocolLimits.currentStepImplemented();
    bool& currentProtocolRampImplemented = protocolLimits.currentRampImplemented();
    bool& currentProtocolSinImplemented = protocolLimits.currentSinImplemented();
    RangedMeasurement_t& protocolTimeRange = protocolLimits.timeRange();
    RangedMeasurement_t& positiveProtocolTimeRange = protocolLimits.positiveTimeRange();
    RangedMeasurement_t& protocolFrequencyRange = protocolLimits.frequencyRange();
    RangedMeasurement_t& positiveProtocolFrequencyRange = protocolLimits.positiveFrequencyRange();
    uint16_t selectedProtocolItemsNum = 0;
    uint16_t selectedProtocolId = 0;
    Measurement_t selectedProtocolVrest{0.0, PrefixNone, "V"};
    Measurement_t selectedProtocolIrest{0.0, PrefixNone, "A"};
    RangedMeasurement_t zapDurationRange{0.0, 0.0, 1.0, PrefixNone, "s"};

    // Option lists (OptionList: the entries, the count offered, the selected
    // and the default index). Each list's count, entries, selected and
    // default index are also read under the names of the one-line readers
    // that follow it; the commands select through the list.

    // Clamping modality. Until the first change (clampingModalitySet) an
    // unchanged index is still applied.
    OptionList<ClampingModality_t> clampingModalities;
    uint32_t clampingModalitiesNum() const { return clampingModalities.count(); }
    uint32_t selectedClampingModalityIdx() const { return clampingModalities.selectedIdx(); }
    const auto& clampingModalitiesArray() const { return clampingModalities.entries(); }
    uint16_t defaultClampingModalityIdx() const { return clampingModalities.defaultIdx(); }
    bool clampingModalitySet = false;
    ClampingModality_t selectedClampingModality = ClampingModalitiesNum;
    ClampingModality_t previousClampingModality = ClampingModalitiesNum;

    // Voltage-clamp current ranges; storedVcCurrentRangeIdx is the range
    // remembered when voltage clamp is left and restored when it is entered
    // again.
    OptionList<RangedMeasurement_t> vcCurrentRanges;
    uint32_t vcCurrentRangesNum() const { return vcCurrentRanges.count(); }
    uint32_t selectedVcCurrentRangeIdx() const { return vcCurrentRanges.selectedIdx(); }
    const auto& vcCurrentRangesArray() const { return vcCurrentRanges.entries(); }
    uint16_t defaultVcCurrentRangeIdx() const { return vcCurrentRanges.defaultIdx(); }
    uint32_t storedVcCurrentRangeIdx = 0;

    // Voltage-clamp (stimulus) voltage ranges.
    OptionList<RangedMeasurement_t> vcVoltageRanges;
    uint32_t vcVoltageRangesNum() const { return vcVoltageRanges.count(); }
    uint32_t selectedVcVoltageRangeIdx() const { return vcVoltageRanges.selectedIdx(); }
    const auto& vcVoltageRangesArray() const { return vcVoltageRanges.entries(); }
    uint16_t defaultVcVoltageRangeIdx() const { return vcVoltageRanges.defaultIdx(); }

    // Liquid-junction voltage ranges (the voltage-clamp voltage ranges when
    // a model gives none).
    OptionList<RangedMeasurement_t> liquidJunctionRanges;
    uint32_t liquidJunctionRangesNum() const { return liquidJunctionRanges.count(); }
    uint32_t selectedLiquidJunctionRangeIdx() const { return liquidJunctionRanges.selectedIdx(); }
    const auto& liquidJunctionRangesArray() const { return liquidJunctionRanges.entries(); }
    uint16_t defaultLiquidJunctionRangeIdx() const { return liquidJunctionRanges.defaultIdx(); }

    // Current-clamp current (stimulus) ranges.
    OptionList<RangedMeasurement_t> ccCurrentRanges;
    uint32_t ccCurrentRangesNum() const { return ccCurrentRanges.count(); }
    uint32_t selectedCcCurrentRangeIdx() const { return ccCurrentRanges.selectedIdx(); }
    const auto& ccCurrentRangesArray() const { return ccCurrentRanges.entries(); }
    uint16_t defaultCcCurrentRangeIdx() const { return ccCurrentRanges.defaultIdx(); }

    // Current-clamp voltage ranges.
    OptionList<RangedMeasurement_t> ccVoltageRanges;
    uint32_t ccVoltageRangesNum() const { return ccVoltageRanges.count(); }
    uint32_t selectedCcVoltageRangeIdx() const { return ccVoltageRanges.selectedIdx(); }
    const auto& ccVoltageRangesArray() const { return ccVoltageRanges.entries(); }
    uint16_t defaultCcVoltageRangeIdx() const { return ccVoltageRanges.defaultIdx(); }

    // Voltage-clamp current (readout) filters.
    OptionList<Measurement_t> vcCurrentFilters;
    uint32_t vcCurrentFiltersNum() const { return vcCurrentFilters.count(); }
    uint32_t selectedVcCurrentFilterIdx() const { return vcCurrentFilters.selectedIdx(); }
    const auto& vcCurrentFiltersArray() const { return vcCurrentFilters.entries(); }
    uint16_t defaultVcCurrentFilterIdx() const { return vcCurrentFilters.defaultIdx(); }

    // Voltage-clamp voltage (stimulus) filters.
    OptionList<Measurement_t> vcVoltageFilters;
    uint32_t vcVoltageFiltersNum() const { return vcVoltageFilters.count(); }
    uint32_t selectedVcVoltageFilterIdx() const { return vcVoltageFilters.selectedIdx(); }
    const auto& vcVoltageFiltersArray() const { return vcVoltageFilters.entries(); }
    uint16_t defaultVcVoltageFilterIdx() const { return vcVoltageFilters.defaultIdx(); }

    // Current-clamp current (stimulus) filters.
    OptionList<Measurement_t> ccCurrentFilters;
    uint32_t ccCurrentFiltersNum() const { return ccCurrentFilters.count(); }
    uint32_t selectedCcCurrentFilterIdx() const { return ccCurrentFilters.selectedIdx(); }
    const auto& ccCurrentFiltersArray() const { return ccCurrentFilters.entries(); }
    uint16_t defaultCcCurrentFilterIdx() const { return ccCurrentFilters.defaultIdx(); }

    // Current-clamp voltage (readout) filters.
    OptionList<Measurement_t> ccVoltageFilters;
    uint32_t ccVoltageFiltersNum() const { return ccVoltageFilters.count(); }
    uint32_t selectedCcVoltageFilterIdx() const { return ccVoltageFilters.selectedIdx(); }
    const auto& ccVoltageFiltersArray() const { return ccVoltageFilters.entries(); }
    uint16_t defaultCcVoltageFilterIdx() const { return ccVoltageFilters.defaultIdx(); }

    // Sampling rates; realSamplingRatesArray holds per rate index the
    // sampling period. The two maps give, per rate index, the voltage-clamp
    // current filter and the current-clamp voltage filter that go with it.
    OptionList<Measurement_t> samplingRates;
    uint32_t samplingRatesNum() const { return samplingRates.count(); }
    uint16_t selectedSamplingRateIdx() const
    {
        // Rates are selected by a 16-bit index.
        return static_cast<uint16_t>(samplingRates.selectedIdx());
    }
    const auto& samplingRatesArray() const { return samplingRates.entries(); }
    uint16_t defaultSamplingRateIdx() const { return samplingRates.defaultIdx(); }
    std::vector<Measurement_t> realSamplingRatesArray;
    std::unordered_map<uint16_t, uint16_t> samplingRateCurrentFilterMap;
    std::unordered_map<uint16_t, uint16_t> samplingRateVoltageFilterMap;

    // Per-channel holding values and stimulus half values, sized to
    // currentChannelsNum and filled with the four defaults that follow.
    std::vector<Measurement_t> selectedVoltageHoldVector;
    std::vector<Measurement_t> selectedCurrentHoldVector;
    std::vector<Measurement_t> selectedVoltageHalfVector;
    std::vector<Measurement_t> selectedCurrentHalfVector;
    Measurement_t defaultVoltageHoldTuner{0.0, PrefixNone, "V"};
    Measurement_t defaultCurrentHoldTuner{0.0, PrefixNone, "A"};
    Measurement_t defaultVoltageHalfTuner{0.0, PrefixNone, "V"};
    Measurement_t defaultCurrentHalfTuner{0.0, PrefixNone, "A"};

    // Per-channel liquid-junction voltage; ccLiquidJunctionOffsets is the
    // same in steps of the selected current-clamp voltage range, subtracted
    // from every voltage sample in current clamp.
    std::vector<Measurement_t> selectedLiquidJunctionVector;
    std::vector<int16_t> ccLiquidJunctionOffsets;

    // Per-board gate and source voltages.
    RangedMeasurement_t gateVoltageRange;
    std::vector<Measurement_t> selectedGateVoltageVector;
    RangedMeasurement_t sourceVoltageRange;
    std::vector<Measurement_t> selectedSourceVoltageVector;

    // Selected readout options.
    uint16_t selectedVoltageReadoutIdx = 0;
    uint16_t selectedCurrentReadoutIdx = 0;

    // Calibration in force, as loaded (the offset-recalibration reset
    // restores from it) and how the loading went. It has no lock of its
    // own: its tables are written only with the family's commandMutex and
    // ljMutex both held (taken in that order), or by the loading
    // (createChannelData) before the device's threads start, so a thread
    // that holds either lock reads them whole. The procedure worker, the
    // offset-recalibration reset and getCalibParams read them under
    // ljMutex alone, the commands under commandMutex. The loading state
    // and the files are written by the loading only.
    CalibrationStore calibration;

    // Access-resistance correction bandwidth: per-channel option index and
    // the options.
    std::vector<uint16_t> selectedRsCorrBws;
    std::vector<Measurement_t> rsCorrBwArray;
    uint16_t defaultRsCorrBwIdx = 0;

    // Compensation ranges: pipette capacitance (F), membrane capacitance
    // (F), membrane time constant (s), access resistance (Ohm), prediction
    // gain and prediction time (s).
    std::vector<RangedMeasurement_t> pipetteCapacitanceRanges;
    std::vector<RangedMeasurement_t> membraneCapacitanceRanges;
    std::vector<RangedMeasurement_t> membraneCapTauRanges;
    RangedMeasurement_t rsCorrValueRange;
    RangedMeasurement_t rsPredGainRange;
    RangedMeasurement_t rsPredTauRange;

    // Compensation state: per user parameter one descriptor per channel
    // (they belong to compensationDescriptors and are reached by the name
    // compensationControls); the model's default user values; per
    // compensation type its option texts; per channel its user values; per
    // compensation type the per-channel enables; and the device-wide enables
    // of the voltage-clamp and current-clamp groups.
    CompensationDescriptors compensationDescriptors;
    CompensationDescriptors::Controls& compensationControls = compensationDescriptors.controls();
    std::vector<double> defaultUserDomainParams;
    std::vector<std::vector<std::string>> compensationOptionStrings;
    std::vector<std::vector<double>> compValueMatrix;
    std::array<std::vector<bool>, CompensationTypesNum> compensationsEnableFlags;
    bool areVcCompensationsActivated = false;
    bool areCcCompensationsActivated = false;

    // Identity.
    std::string deviceId;
    std::string deviceName = "undefined";

    // Device threads: threadsStarted is true while they run (so that only
    // started threads are joined); every thread ends when
    // stopConnectionFlag is set. parsingStatus is the state of the
    // received-data parser.
    std::atomic<bool> threadsStarted{false};
    std::atomic<bool> stopConnectionFlag{false};
    int32_t parsingStatus = 0;

    // Board and channel models: one board model per board and all channel
    // models, board after board.
    ChannelGrid channelGrid;

    // Received data: the value of one sample unit of current and voltage,
    // and the ranges of the received data.
    // The data thread converts with them while a range command changes
    // them: each is read and written as one atomic value.
    std::atomic<double> currentResolution{1.0};
    std::atomic<double> voltageResolution{1.0};
    // The range changes on their way through the received data, for a
    // family that carries them (set by its constructor), and the rows of
    // the data messages handed out (written by the thread that calls
    // getNextMessage).
    RangeMarks rangeMarks;
    bool rangeMarksCarried = false;
    std::atomic<uint64_t> deliveredDataRows{0};
    double liquidJunctionResolution = 1.0;
    // A change of the voltage-clamp voltage range also selects the
    // liquid-junction range of the same index.
    bool liquidJunctionSameRangeAsVcDac = true;
    RangedMeasurement_t voltageRange;
    RangedMeasurement_t currentRange;
    RangedMeasurement_t liquidJunctionRange;
    Measurement_t samplingRate{200.0, PrefixKilo, "Hz"};
    // The sampling period.
    Measurement_t integrationStep{5.0, PrefixMicro, "s"};
    Measurement_t stateArrayReactionTime{0.0, PrefixMicro, "s"};
    // 0 .. currentChannelsNum - 1, built with the default configuration.
    std::vector<uint16_t> allChannelIndexes;

    // Model-defined device-wide switches, option selectors and numbers. They
    // belong to customControls; the device and its model fill and read them
    // by the names that follow it.
    CustomControls customControls;
    uint16_t& customFlagsNum = customControls.flagsNum();
    std::vector<std::string>& customFlagsNames = customControls.flagsNames();
    std::vector<bool>& customFlagsDefault = customControls.flagsDefault();
    uint16_t& customOptionsNum = customControls.optionsNum();
    std::vector<std::string>& customOptionsNames = customControls.optionsNames();
    std::vector<std::vector<std::string>>& customOptionsDescriptions
        = customControls.optionsDescriptions();
    std::vector<uint16_t>& customOptionsDefault = customControls.optionsDefault();
    uint16_t& customDoublesNum = customControls.doublesNum();
    std::vector<std::string>& customDoublesNames = customControls.doublesNames();
    std::vector<RangedMeasurement_t>& customDoublesRanges = customControls.doublesRanges();
    std::vector<double>& customDoublesDefault = customControls.doublesDefault();

    // Digital filter and downsampling of the received data.
    DataFilter dataFilter;
    uint32_t maxDownsamplingRatio = 1000;
    uint32_t selectedDownsamplingRatio = 1;
    // True when the ratio is not 1.
    bool downsamplingFlag = false;
    // Sample counter of the downsampler.
    uint32_t downsamplingOffset = 0;

    // Serialises the FTDI family's link.
    std::mutex connectionMutex;
    // Guards the procedures' state (procedures below), the data filter
    // (dataFilter, which has no lock of its own) and downsampling state
    // above and the tables of calibration (see its declaration). Taken with
    // commandMutex held, never the other way round; the range marks' lock
    // may be taken under it.
    std::mutex ljMutex;
    // The drain hand-shake between the procedure thread and the loop that
    // sends the outgoing queue. Its lock is the innermost: it may be taken
    // while the outgoing queue's lock is held, and no other lock is taken
    // while it is held.
    TxQueueDrain txQueueDrain;

private:
    // What the procedures read of this device and call on it: the setters
    // are this device's virtual ones, the rest the members above.
    class ProcedureLink final : public ProcedureDeviceLink {
    public:
        explicit ProcedureLink(MessageDispatcher& device)
            : device_(device)
        { }
        std::size_t procedureChannelsNum() const override;
        double procedureCurrentResolution() const override;
        Measurement_t procedureCurrentStep() const override;
        Measurement_t procedureVoltageStep() const override;
        Measurement_t presentVcCurrentOffset(std::size_t channel) const override;
        Measurement_t loadedVcCurrentOffset(std::size_t channel) const override;
        const std::vector<Measurement_t>& liquidJunctionVoltages() const override;
        ErrorCodes_t applyVcCurrentOffsets(std::vector<uint16_t> channelIndexes,
            std::vector<Measurement_t> offsets, bool apply) override;
        ErrorCodes_t applyLiquidJunctionVoltages(std::vector<uint16_t> channelIndexes,
            std::vector<Measurement_t> voltages, bool apply) override;
        void requestQueueDrain() override;
        void finishQueueDrain(bool queued) override;

    private:
        MessageDispatcher& device_;
    };
    ProcedureLink procedureLink_{*this};

protected:
    // The offset-recalibration and liquid-junction procedures: their
    // per-channel state, the current sums the received-data path feeds and
    // the thread that runs them. Their state is guarded by ljMutex (above),
    // which they are given: commandMutex, then ljMutex, then the range
    // marks' lock. Their thread takes the drain's lock (txQueueDrain) only without ljMutex.
    OffsetAndJunctionProcedures procedures{procedureLink_, ljMutex, stopConnectionFlag};

private:
    // computeFilterCoefficients with ljMutex already held.
    void computeFilterCoefficientsLocked();
};

#endif

#ifndef TAVU_TESTS_SUPPORT_CALLLOGGINGDEVICE_H
#define TAVU_TESTS_SUPPORT_CALLLOGGINGDEVICE_H

// A device that logs every operation it receives, with its arguments as
// text, in call order, and answers each from configurable results (Success
// unless a test says otherwise). Tests of code that drives the device check
// what was sent, in which order and with which values and units, and how
// the code reacts to a refusal.
//
// It logs the protocol operations, the device settings (ranges, filters,
// sampling rate, modality, custom controls) and the per-channel switches and
// procedures; further operations are logged the same way, one override each
// calling log(). The getters the application reads (option lists, selected
// entries, channel models, procedure statuses) answer from tables the test
// fills, and the feature queries from answers it sets; a setting the device
// takes also becomes the selected entry, as on a real device.

#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/Measurement.h"
#include "support/InertDevice.h"

#include <cstddef>
#include <iomanip>
#include <locale>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

class CallLoggingDevice : public InertDevice {
public:
    struct Call {
        std::string operation;
        std::vector<std::string> arguments;
    };

    explicit CallLoggingDevice(std::string id = "LOGGING001")
        : InertDevice(std::move(id))
    { }
    ~CallLoggingDevice() override { destroyChannelData(); }

    const std::vector<Call>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    // The operations called, in order.
    std::vector<std::string> operations() const
    {
        std::vector<std::string> names;
        for (const Call& call : calls_) {
            names.push_back(call.operation);
        }
        return names;
    }

    // Every call of operation answers result.
    void answer(const std::string& operation, ErrorCodes_t result) { answers_[operation] = result; }
    // The occurrence-th call of operation (counted from 0 over the device's
    // life, clearCalls() notwithstanding) answers result; this takes
    // precedence over answer().
    void answerCall(const std::string& operation, std::size_t occurrence, ErrorCodes_t result)
    {
        callAnswers_[{operation, occurrence}] = result;
    }

    // The text forms of the arguments in the log.
    static std::string text(bool value) { return value ? "true" : "false"; }
    static std::string text(int value) { return std::to_string(value); }
    static std::string text(uint16_t value) { return std::to_string(value); }
    static std::string text(uint32_t value) { return std::to_string(value); }
    static std::string text(const std::string& value) { return value; }
    // [a, b, c]
    template <typename T> static std::string text(const std::vector<T>& values)
    {
        std::string joined = "[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            joined += (i == 0 ? "" : ", ") + text(static_cast<T>(values[i]));
        }
        return joined + "]";
    }
    static std::string text(double value)
    {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << std::setprecision(15) << value;
        return out.str();
    }
    // {value, prefix index, unit}, e.g. {-70, 4, V}.
    static std::string text(const Measurement_t& m)
    {
        return "{" + text(m.value) + ", " + std::to_string(m.prefix) + ", " + m.unit + "}";
    }

    // ---- protocols
    ErrorCodes_t startProtocol() override { return log("startProtocol"); }
    ErrorCodes_t stopProtocol() override { return log("stopProtocol"); }
    ErrorCodes_t setVoltageProtocolStructure(uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t vRest, bool stopProtocolFirst) override
    {
        return log("setVoltageProtocolStructure", protocolId, itemsNum, sweepsNum, vRest,
            stopProtocolFirst);
    }
    ErrorCodes_t setVoltageProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t value0, Measurement_t value0Step, Measurement_t time0,
        Measurement_t time0Step, bool stimHalf) override
    {
        return log("setVoltageProtocolStep", itemIdx, nextItemIdx, loopReps, applySteps, value0,
            value0Step, time0, time0Step, stimHalf);
    }
    ErrorCodes_t setVoltageProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t value0, Measurement_t value0Step, Measurement_t value1,
        Measurement_t value1Step, Measurement_t time0, Measurement_t time0Step,
        bool stimHalf) override
    {
        return log("setVoltageProtocolRamp", itemIdx, nextItemIdx, loopReps, applySteps, value0,
            value0Step, value1, value1Step, time0, time0Step, stimHalf);
    }
    ErrorCodes_t setVoltageProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t value0, Measurement_t value0Step, Measurement_t value1,
        Measurement_t value1Step, Measurement_t freq0, Measurement_t freq0Step,
        bool stimHalf) override
    {
        return log("setVoltageProtocolSine", itemIdx, nextItemIdx, loopReps, applySteps, value0,
            value0Step, value1, value1Step, freq0, freq0Step, stimHalf);
    }
    ErrorCodes_t setCurrentProtocolStructure(uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t iRest, bool stopProtocolFirst) override
    {
        return log("setCurrentProtocolStructure", protocolId, itemsNum, sweepsNum, iRest,
            stopProtocolFirst);
    }
    ErrorCodes_t setCurrentProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t value0, Measurement_t value0Step, Measurement_t time0,
        Measurement_t time0Step, bool stimHalf) override
    {
        return log("setCurrentProtocolStep", itemIdx, nextItemIdx, loopReps, applySteps, value0,
            value0Step, time0, time0Step, stimHalf);
    }
    ErrorCodes_t setCurrentProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t value0, Measurement_t value0Step, Measurement_t value1,
        Measurement_t value1Step, Measurement_t time0, Measurement_t time0Step,
        bool stimHalf) override
    {
        return log("setCurrentProtocolRamp", itemIdx, nextItemIdx, loopReps, applySteps, value0,
            value0Step, value1, value1Step, time0, time0Step, stimHalf);
    }
    ErrorCodes_t setCurrentProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, Measurement_t value0, Measurement_t value0Step, Measurement_t value1,
        Measurement_t value1Step, Measurement_t freq0, Measurement_t freq0Step,
        bool stimHalf) override
    {
        return log("setCurrentProtocolSine", itemIdx, nextItemIdx, loopReps, applySteps, value0,
            value0Step, value1, value1Step, freq0, freq0Step, stimHalf);
    }

    // ==== Device settings: option tables, selections and setters ==========

    // Offer these entries; a setter the device takes selects its entry.
    void offerClampingModalities(std::vector<ClampingModality_t> modalities, uint32_t selected = 0)
    {
        clampingModalities.assign(std::move(modalities));
        selectClampingModalityIdx(selected);
    }
    void offerVcCurrentRanges(std::vector<RangedMeasurement_t> ranges, uint32_t selected = 0)
    {
        vcCurrentRanges.assign(std::move(ranges));
        vcCurrentRanges.select(selected);
    }
    void offerVcVoltageRanges(std::vector<RangedMeasurement_t> ranges, uint32_t selected = 0)
    {
        vcVoltageRanges.assign(std::move(ranges));
        vcVoltageRanges.select(selected);
    }
    void offerCcCurrentRanges(std::vector<RangedMeasurement_t> ranges, uint32_t selected = 0)
    {
        ccCurrentRanges.assign(std::move(ranges));
        ccCurrentRanges.select(selected);
    }
    void offerCcVoltageRanges(std::vector<RangedMeasurement_t> ranges, uint32_t selected = 0)
    {
        ccVoltageRanges.assign(std::move(ranges));
        ccVoltageRanges.select(selected);
    }
    void offerVcVoltageFilters(std::vector<Measurement_t> filters, uint32_t selected = 0)
    {
        vcVoltageFilters.assign(std::move(filters));
        vcVoltageFilters.select(selected);
    }
    void offerCcCurrentFilters(std::vector<Measurement_t> filters, uint32_t selected = 0)
    {
        ccCurrentFilters.assign(std::move(filters));
        ccCurrentFilters.select(selected);
    }
    void offerSamplingRates(std::vector<Measurement_t> rates, uint16_t selected = 0)
    {
        samplingRates.assign(std::move(rates));
        samplingRates.select(selected);
    }
    void setMaxDownsamplingRatio(uint32_t ratio) { maxDownsamplingRatio = ratio; }
    void offerCustomOptions(
        std::vector<std::string> names, std::vector<std::vector<std::string>> texts)
    {
        customOptionsNames = std::move(names);
        customOptionsDescriptions = std::move(texts);
        customOptionsDefault.assign(customOptionsNames.size(), 0);
        customOptionsNum = static_cast<uint16_t>(customOptionsNames.size());
    }
    void offerCustomDoubles(std::vector<std::string> names, std::vector<RangedMeasurement_t> ranges,
        std::vector<double> defaults)
    {
        customDoublesNames = std::move(names);
        customDoublesRanges = std::move(ranges);
        customDoublesDefault = std::move(defaults);
        customDoublesNum = static_cast<uint16_t>(customDoublesNames.size());
    }
    // hasProtocols answers Success when on.
    void setRunsProtocols(bool on) { protocolMaxItemsNum = on ? 100 : 0; }

    ErrorCodes_t setVcCurrentRange(uint16_t rangeIdx, bool apply) override
    {
        return select(log("setVcCurrentRange", rangeIdx, apply), rangeIdx, vcCurrentRanges);
    }
    ErrorCodes_t setVcVoltageRange(uint16_t rangeIdx, bool apply) override
    {
        return select(log("setVcVoltageRange", rangeIdx, apply), rangeIdx, vcVoltageRanges);
    }
    ErrorCodes_t setCcCurrentRange(uint16_t rangeIdx, bool apply) override
    {
        return select(log("setCcCurrentRange", rangeIdx, apply), rangeIdx, ccCurrentRanges);
    }
    ErrorCodes_t setCcVoltageRange(uint16_t rangeIdx, bool apply) override
    {
        return select(log("setCcVoltageRange", rangeIdx, apply), rangeIdx, ccVoltageRanges);
    }
    ErrorCodes_t setVcVoltageFilter(uint16_t filterIdx, bool apply) override
    {
        return select(log("setVcVoltageFilter", filterIdx, apply), filterIdx, vcVoltageFilters);
    }
    ErrorCodes_t setCcCurrentFilter(uint16_t filterIdx, bool apply) override
    {
        return select(log("setCcCurrentFilter", filterIdx, apply), filterIdx, ccCurrentFilters);
    }
    ErrorCodes_t setSamplingRate(uint16_t rateIdx, bool apply) override
    {
        return select(log("setSamplingRate", rateIdx, apply), rateIdx, samplingRates);
    }
    // Reached through the non-virtual setClampingModality, which sends
    // nothing when the modality is already active.
    ErrorCodes_t setClampingModalityByIndex(
        uint32_t modalityIdx, bool apply, bool stopProtocolFirst) override
    {
        ErrorCodes_t result
            = log("setClampingModalityByIndex", modalityIdx, apply, stopProtocolFirst);
        if (result == Success && modalityIdx >= clampingModalitiesArray().size()) {
            result = ErrorValueOutOfRange;
        }
        if (result == Success) {
            selectClampingModalityIdx(modalityIdx);
        }
        return result;
    }
    ErrorCodes_t setCustomOption(uint16_t optionIdx, uint16_t valueIdx, bool apply) override
    {
        return log("setCustomOption", optionIdx, valueIdx, apply);
    }
    ErrorCodes_t setCustomDouble(uint16_t doubleIdx, double value, bool apply) override
    {
        return log("setCustomDouble", doubleIdx, value, apply);
    }

    // ==== Channels, per-channel switches and procedures ===================

    // currentChannels channels (as many voltage channels) on boards boards,
    // with their channel models and the procedures' statuses (all
    // ProcedureNotStarted).
    void setChannels(uint16_t currentChannels, uint16_t boards = 1)
    {
        destroyChannelData();
        voltageChannelsNum = currentChannels;
        currentChannelsNum = currentChannels;
        totalChannelsNum = static_cast<uint16_t>(2 * currentChannels);
        totalBoardsNum = boards;
        channelsPerBoard = static_cast<uint16_t>(currentChannels / boards);
        createModels(totalBoardsNum, channelsPerBoard);
        std::lock_guard<std::mutex> lock(ljMutex);
        procedures.offsetRecalibStatuses().assign(currentChannels, ProcedureNotStarted);
        procedures.liquidJunctionStatuses().assign(currentChannels, ProcedureNotStarted);
    }
    // The statuses the procedure queries answer, one per channel; safe while
    // another thread queries them.
    void setOffsetRecalibStatuses(std::vector<ProcedureStatus_t> statuses)
    {
        std::lock_guard<std::mutex> lock(ljMutex);
        procedures.offsetRecalibStatuses() = std::move(statuses);
    }
    void setLiquidJunctionStatuses(std::vector<ProcedureStatus_t> statuses)
    {
        std::lock_guard<std::mutex> lock(ljMutex);
        procedures.liquidJunctionStatuses() = std::move(statuses);
    }

    // What a feature query answers (ErrorFeatureNotImplemented unless set):
    // "hasChannelOnOff", "hasCalibrationResistors", "hasStimulusOnOff",
    // "hasLiquidJunction".
    void setFeature(const std::string& query, ErrorCodes_t result) { features_[query] = result; }
    // The zap pulse's duration range; none: the device cannot zap.
    void setZapRange(std::optional<RangedMeasurement_t> range) { zapRange_ = std::move(range); }

    ErrorCodes_t hasChannelOnOff() override { return feature("hasChannelOnOff"); }
    ErrorCodes_t hasCalibrationResistors() override { return feature("hasCalibrationResistors"); }
    ErrorCodes_t hasStimulusOnOff() override { return feature("hasStimulusOnOff"); }
    ErrorCodes_t hasLiquidJunction() override { return feature("hasLiquidJunction"); }
    ErrorCodes_t getZapFeatures(RangedMeasurement_t& durationRange) override
    {
        if (!zapRange_) {
            return ErrorFeatureNotImplemented;
        }
        durationRange = *zapRange_;
        return Success;
    }

    // The switches set the channel models' flags when the device takes them.
    ErrorCodes_t turnChannelsOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        return flag(log("turnChannelsOnOff", channelIndexes, onValues, apply), channelIndexes,
            onValues, &ChannelModel::setOn);
    }
    ErrorCodes_t turnCalibrationResistorsOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        return log("turnCalibrationResistorsOnOff", channelIndexes, onValues, apply);
    }
    ErrorCodes_t turnStimulusOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        return flag(log("turnStimulusOnOff", channelIndexes, onValues, apply), channelIndexes,
            onValues, &ChannelModel::setStimulusOn);
    }
    ErrorCodes_t turnOffsetRecalibrationOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        return flag(log("turnOffsetRecalibrationOnOff", channelIndexes, onValues, apply),
            channelIndexes, onValues, &ChannelModel::setRecalibratingOffset);
    }
    ErrorCodes_t turnLjcOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        return flag(log("turnLjcOnOff", channelIndexes, onValues, apply), channelIndexes, onValues,
            &ChannelModel::setCompensatingLiquidJunction);
    }
    ErrorCodes_t zap(std::vector<uint16_t> channelIndexes, Measurement_t duration) override
    {
        return log("zap", channelIndexes, duration);
    }
    // Reached through the procedure resets.
    ErrorCodes_t setCalibVcCurrentOffset(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> offsets, bool apply) override
    {
        return log("setCalibVcCurrentOffset", channelIndexes, offsets, apply);
    }
    ErrorCodes_t setLiquidJunctionVoltage(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> voltages, bool apply) override
    {
        return log("setLiquidJunctionVoltage", channelIndexes, voltages, apply);
    }

    // Adds an event of the test to the log, so that what the code under test
    // did around the device (a box shown, a cursor set) is ordered with the
    // device calls.
    void note(const std::string& event, std::vector<std::string> details = {})
    {
        calls_.push_back({event, std::move(details)});
    }

    // ---- state arrays: whether the device has one (Success unless a test
    // says otherwise), the structure, the states, the per-channel switch and
    // the start; and the voltage-clamp voltage ranges that the state-array
    // dock takes its voltage limits from.
    ErrorCodes_t hasStateArray() override { return log("hasStateArray"); }
    ErrorCodes_t startStateArray() override { return log("startStateArray"); }
    ErrorCodes_t setStateArrayStructure(
        uint16_t statesNum, uint16_t initialState, Measurement_t reactionTime) override
    {
        return log("setStateArrayStructure", statesNum, initialState, reactionTime);
    }
    ErrorCodes_t setStateArrayState(uint16_t stateIdx, Measurement_t voltage, bool timeoutEnabled,
        Measurement_t timeout, uint16_t timeoutState, Measurement_t minTriggerValue,
        Measurement_t maxTriggerValue, uint16_t triggerState, bool triggerEnabled,
        bool deltaFlag) override
    {
        return log("setStateArrayState", stateIdx, voltage, timeoutEnabled, timeout, timeoutState,
            minTriggerValue, maxTriggerValue, triggerState, triggerEnabled, deltaFlag);
    }
    ErrorCodes_t setStateArrayEnabled(uint16_t channelIdx, bool enabled) override
    {
        return log("setStateArrayEnabled", channelIdx, enabled);
    }
    void setVcVoltageRanges(std::vector<RangedMeasurement_t> ranges)
    {
        vcVoltageRanges.assign(std::move(ranges));
    }

protected:
    // Logs the call and answers its configured result.
    template <typename... Args> ErrorCodes_t log(const std::string& operation, const Args&... args)
    {
        const std::size_t occurrence = occurrences_[operation]++;
        calls_.push_back({operation, {text(args)...}});
        const auto specific = callAnswers_.find({operation, occurrence});
        if (specific != callAnswers_.end()) {
            return specific->second;
        }
        const auto general = answers_.find(operation);
        return general != answers_.end() ? general->second : Success;
    }

private:
    // ==== Device settings and per-channel switches: helpers ==============

    template <typename Entry>
    static ErrorCodes_t select(ErrorCodes_t result, uint16_t idx, OptionList<Entry>& list)
    {
        if (result == Success && idx >= list.entries().size()) {
            result = ErrorValueOutOfRange;
        }
        if (result == Success) {
            list.select(idx);
        }
        return result;
    }
    void selectClampingModalityIdx(uint32_t idx)
    {
        clampingModalities.select(idx);
        selectedClampingModality = idx < clampingModalitiesArray().size()
            ? clampingModalitiesArray()[idx]
            : ClampingModalitiesNum;
    }
    ErrorCodes_t feature(const std::string& query) const
    {
        const auto found = features_.find(query);
        return found != features_.end() ? found->second : ErrorFeatureNotImplemented;
    }
    ErrorCodes_t flag(ErrorCodes_t result, const std::vector<uint16_t>& channels,
        const std::vector<bool>& values, void (ChannelModel::*set)(bool))
    {
        if (result != Success) {
            return result;
        }
        for (std::size_t i = 0; i < channels.size() && i < values.size(); ++i) {
            if (channels[i] < channelGrid.channelModels().size()) {
                (channelGrid.channelModels()[channels[i]]->*set)(values[i]);
            }
        }
        return result;
    }

    std::map<std::string, ErrorCodes_t> features_;
    std::optional<RangedMeasurement_t> zapRange_;

    std::vector<Call> calls_;
    std::map<std::string, std::size_t> occurrences_;
    std::map<std::string, ErrorCodes_t> answers_;
    std::map<std::pair<std::string, std::size_t>, ErrorCodes_t> callAnswers_;
};

} // namespace tavu_test

#endif

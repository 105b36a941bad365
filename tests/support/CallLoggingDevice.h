#ifndef TAVU_TESTS_SUPPORT_CALLLOGGINGDEVICE_H
#define TAVU_TESTS_SUPPORT_CALLLOGGINGDEVICE_H

// A device that logs every operation it receives, with its arguments as
// text, in call order, and answers each from configurable results (Success
// unless a test says otherwise). Tests of code that drives the device check
// what was sent, in which order and with which values and units, and how
// the code reacts to a refusal.
//
// It logs the protocol operations; further operations are logged the same
// way, one override each calling log().

#include "devicelib/core/Measurement.h"
#include "support/InertDevice.h"

#include <cstddef>
#include <iomanip>
#include <locale>
#include <map>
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
        vcVoltageRangesNum = static_cast<uint32_t>(ranges.size());
        vcVoltageRangesArray = std::move(ranges);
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
    std::vector<Call> calls_;
    std::map<std::string, std::size_t> occurrences_;
    std::map<std::string, ErrorCodes_t> answers_;
    std::map<std::pair<std::string, std::size_t>, ErrorCodes_t> callAnswers_;
};

} // namespace tavu_test

#endif

/*
 * Checks an array of states, then translates it into device calls. startProblem goes from the
 * array as a whole to its individual states and returns the text of the first problem it meets,
 * built by the helpers in the unnamed namespace. sendAndStart repeats none of those checks, so it
 * depends on startProblem having returned an empty text for the same, unchanged array. Trigger
 * levels are checked as entered, and only while sending does triggerWindow convert them to
 * currents.
 */
#include "controllers/StateArrayProgrammer.h"

#include "devicelib/core/Measurement.h"
#include "devicelib/core/MessageDispatcher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Numbers in messages, independent of the locale.
QString number(double value)
{
    // Ten significant digits keep a limit such as 1000000 readable; the default of six would print
    // it as 1e+06.
    return QString::number(value, 'g', 10);
}

bool isState(int index, std::size_t count)
{
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

bool within(double value, double minimum, double maximum)
{
    // Both ends are allowed. NaN and the infinities fail whatever the bounds are.
    return std::isfinite(value) && value >= minimum && value <= maximum;
}

QString notAState(const QString& what, int index, std::size_t count)
{
    // The count must be at least 1, or count - 1 would wrap around to a huge number; startProblem
    // returns early for an empty array.
    return QStringLiteral("%1 (%2) is not a state of the array (0 to %3).")
        .arg(what)
        .arg(index)
        .arg(count - 1);
}

// unit: empty, or a space and the unit.
QString outside(const QString& what, double value, double minimum, double maximum,
    const QString& unit = QString())
{
    // The unit fills both places marked %5. A voltage of 0.7 with limits of ±0.5 gives "the
    // voltage (0.7 V) must be a number from -0.5 to 0.5 V."
    return QStringLiteral("%1 (%2%5) must be a number from %3 to %4%5.")
        .arg(what, number(value), number(minimum), number(maximum), unit);
}

QString stateProblem(
    const YAML::State& state, std::size_t count, const StateArrayProgrammer::Limits& limits)
{
    // Both target indexes are checked even when the state's time-out or trigger is switched off,
    // since sendAndStart transmits them regardless of the flags.
    if (!isState(state.timeoutState, count)) {
        return notAState(QStringLiteral("the time-out state"), state.timeoutState, count);
    }
    if (!isState(state.triggerState, count)) {
        return notAState(QStringLiteral("the trigger state"), state.triggerState, count);
    }
    if (state.triggerType < 0
        || static_cast<std::size_t>(state.triggerType) >= triggerTypeNames.size()) {
        return QStringLiteral("the trigger type (%1) is unknown.").arg(state.triggerType);
    }
    // The largest finite double as upper bound leaves only the lower bound and finiteness to
    // matter.
    if (!within(state.timeout, 0.0, std::numeric_limits<double>::max())) {
        return QStringLiteral("the time-out (%1 s) must be a finite number, not below 0.")
            .arg(number(state.timeout));
    }
    if (limits.voltage.has_value()) {
        if (!within(state.voltage, limits.voltage->first, limits.voltage->second)) {
            return outside(QStringLiteral("the voltage"), state.voltage, limits.voltage->first,
                limits.voltage->second, QStringLiteral(" V"));
        }
    } else if (!std::isfinite(state.voltage)) {
        return QStringLiteral("the voltage (%1 V) must be a finite number.")
            .arg(number(state.voltage));
    }
    if (!within(state.minTrigLevel, -limits.triggerLevel, limits.triggerLevel)) {
        return outside(QStringLiteral("the minimum trigger level"), state.minTrigLevel,
            -limits.triggerLevel, limits.triggerLevel);
    }
    if (!within(state.maxTrigLevel, -limits.triggerLevel, limits.triggerLevel)) {
        return outside(QStringLiteral("the maximum trigger level"), state.maxTrigLevel,
            -limits.triggerLevel, limits.triggerLevel);
    }
    return QString();
}

} // namespace

QString StateArrayProgrammer::startProblem(const YAML::StateArray& array, const Limits& limits)
{
    const std::size_t count = array.states.size();
    if (count == 0) {
        return QStringLiteral("The array has no states.");
    }
    // Every index travels as a 16-bit number.
    if (count > std::numeric_limits<uint16_t>::max()) {
        return QStringLiteral("The array has %1 states; no device holds more than %2.")
            .arg(count)
            .arg(std::numeric_limits<uint16_t>::max());
    }
    if (!isState(array.initialState, count)) {
        return QStringLiteral("The initial state (%1) is not a state of the array (0 to %2).")
            .arg(array.initialState)
            .arg(count - 1);
    }
    if (!within(array.reactionTimeUs, 0.0, limits.reactionTimeUs)) {
        return QStringLiteral("The reaction time (%1 us) must be a number from 0 to %2 us.")
            .arg(number(array.reactionTimeUs), number(limits.reactionTimeUs));
    }
    // States are numbered from 0 in the message, as in the dock, so the user can go straight to
    // the one named.
    for (std::size_t j = 0; j < count; ++j) {
        const QString problem = stateProblem(array.states[j], count, limits);
        if (!problem.isEmpty()) {
            return QStringLiteral("State %1: %2").arg(j).arg(problem);
        }
    }
    return QString();
}

std::pair<double, double> StateArrayProgrammer::triggerWindow(const YAML::State& state)
{
    if (state.triggerType != 1) {
        return {state.minTrigLevel, state.maxTrigLevel};
    }
    // pS times V gives pA.
    const double a = state.voltage * state.minTrigLevel;
    const double b = state.voltage * state.maxTrigLevel;
    // At -0.1 V, levels of 10 and 50 pS give -1 and -5 pA, returned as -5 and -1.
    return {std::min(a, b), std::max(a, b)};
}

ErrorCodes_t StateArrayProgrammer::sendAndStart(
    MessageDispatcher& device, const YAML::StateArray& array)
{
    // The casts here and below lose nothing only because startProblem has bounded the count and
    // every index.
    const auto statesNum = static_cast<uint16_t>(array.states.size());
    const ErrorCodes_t structure
        = device.setStateArrayStructure(statesNum, static_cast<uint16_t>(array.initialState),
            Measurement_t(array.reactionTimeUs, PrefixMicro, "s"));
    if (structure != Success) {
        return structure;
    }
    for (uint16_t j = 0; j < statesNum; ++j) {
        const YAML::State& state = array.states[j];
        const std::pair<double, double> window = triggerWindow(state);
        // Voltage and time-out go out in plain volts and seconds, as stored, while the window is
        // in picoamperes.
        device.setStateArrayState(j, Measurement_t(state.voltage, PrefixNone, "V"),
            state.activeTimeout, Measurement_t(state.timeout, PrefixNone, "s"),
            static_cast<uint16_t>(state.timeoutState), Measurement_t(window.first, PrefixPico, "A"),
            Measurement_t(window.second, PrefixPico, "A"),
            static_cast<uint16_t>(state.triggerState), state.activeTrigger, state.delta);
    }
    device.startStateArray();
    return Success;
}

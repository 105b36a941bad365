#ifndef TAVU_CONTROLLERS_STATEARRAYPROGRAMMER_H
#define TAVU_CONTROLLERS_STATEARRAYPROGRAMMER_H

#include "devicelib/core/ErrorCodes.h"
#include "protocol/StateArray.h"

#include <QString>

#include <optional>
#include <utility>

class MessageDispatcher;

// What the Start button of the state-array dock does, without widgets: the
// checks that an array must pass before anything reaches the device, and the
// calls that send it and start it.
class StateArrayProgrammer {
public:
    // The limits of the dock's fields: what the user could have typed.
    struct Limits {
        // The voltage box's range, in volts; unset when the device offers no
        // voltage range (then any finite voltage passes).
        std::optional<std::pair<double, double>> voltage;
        double triggerLevel = 1000000.0;
        double reactionTimeUs = 100.0;
    };

    // Why the array must not start, naming the state and the field; empty
    // when it may. Every index (initial, time-out and trigger states) must
    // name a state of the array; time-outs must be finite and not negative;
    // voltages, trigger levels and the reaction time finite and within the
    // limits.
    static QString startProblem(const YAML::StateArray& array, const Limits& limits);

    // The current window sent for a state, in pA, lower limit first: the
    // levels themselves for a current trigger; for a conductance trigger the
    // levels (pS) times the voltage (V), in ascending order, so that a
    // negative voltage does not swap the limits.
    static std::pair<double, double> triggerWindow(const YAML::State& state);

    // Sends the structure (number of states, initial state, reaction time),
    // then every state in order, then starts the array. When the device
    // refuses the structure nothing else is sent and its answer is returned;
    // otherwise Success (the answers to the states and the start are not
    // examined). The array must have passed startProblem.
    static ErrorCodes_t sendAndStart(MessageDispatcher& device, const YAML::StateArray& array);
};

#endif

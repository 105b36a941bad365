/*
 * Works out which dock controls are enabled from two flags, recording and protocol running, and
 * from the list sizes. Each setter stores its flag, builds a Change holding only the controls it
 * decides, merges it into states_ through apply and returns it, so that the caller can pass the
 * same change on.
 */
#include "controllers/DeviceControlEnabling.h"

DeviceControlEnabling::DeviceControlEnabling(Counts counts)
    : counts_(counts)
{
    // The dock disables a group of exactly one entry.
    states_.vcCurrentRanges = counts_.vcCurrentRanges != 1;
    states_.vcVoltageRanges = counts_.vcVoltageRanges != 1;
    states_.ccCurrentRanges = counts_.ccCurrentRanges != 1;
    states_.ccVoltageRanges = counts_.ccVoltageRanges != 1;
    states_.samplingRates = counts_.samplingRates != 1;
    states_.downsampling = true;
}

DeviceControlEnabling::Change DeviceControlEnabling::setRecording(bool recording)
{
    recording_ = recording;
    const bool stimulusFree = !recording_ && !protocolRunning_;
    Change change;
    change.vcVoltageRanges = stimulusFree;
    change.ccCurrentRanges = stimulusFree;
    // A list of one entry gives 1 >= 2, which is false, so the end of a recording does not enable
    // it.
    change.vcCurrentRanges = counts_.vcCurrentRanges >= 2 && !recording_;
    change.ccVoltageRanges = counts_.ccVoltageRanges >= 2 && !recording_;
    change.samplingRates = counts_.samplingRates >= 2 && !recording_;
    change.downsampling = !recording_;
    apply(change);
    return change;
}

DeviceControlEnabling::Change DeviceControlEnabling::setProtocolRunning(bool running)
{
    protocolRunning_ = running;
    // Both flags count: if a protocol ends during a recording, !true && !false is false and the
    // stimulus ranges stay locked.
    const bool stimulusFree = !recording_ && !protocolRunning_;
    Change change;
    change.vcVoltageRanges = stimulusFree;
    change.ccCurrentRanges = stimulusFree;
    apply(change);
    return change;
}

void DeviceControlEnabling::apply(const Change& change)
{
    const auto set = [](bool& state, const std::optional<bool>& value) {
        // Tests whether a value is present, not whether it is true; an empty optional leaves the
        // state as it was.
        if (value) {
            state = *value;
        }
    };
    set(states_.vcCurrentRanges, change.vcCurrentRanges);
    set(states_.vcVoltageRanges, change.vcVoltageRanges);
    set(states_.ccCurrentRanges, change.ccCurrentRanges);
    set(states_.ccVoltageRanges, change.ccVoltageRanges);
    set(states_.samplingRates, change.samplingRates);
    set(states_.downsampling, change.downsampling);
}

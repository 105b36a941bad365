// What the offset-recalibration and liquid-junction procedures reach of the
// device: the start and end of their thread, the resets the application
// calls, and the link through which a cycle reads the device's values and
// applies its results.

#include "devicelib/core/MessageDispatcher.h"

#include <utility>

// ---- thread life ------------------------------------------------------------

bool MessageDispatcher::startProcedureThread()
{
    return procedures.startThread();
}

void MessageDispatcher::joinProcedureThread()
{
    stopConnectionFlag = true;
    // Taking each mutex once orders the flag before the notification: a
    // waiter has either seen the flag or is already waiting.
    procedures.wakeThread();
    txQueueDrain.notifyDrained();
    procedures.joinThread();
}

// ---- resets -----------------------------------------------------------------

ErrorCodes_t MessageDispatcher::resetOffsetRecalibration(
    std::vector<uint16_t> channelIndexes, bool apply)
{
    return procedures.resetOffsetRecalibration(std::move(channelIndexes), apply);
}

ErrorCodes_t MessageDispatcher::resetLiquidJunctionVoltage(
    std::vector<uint16_t> channelIndexes, bool apply)
{
    return procedures.resetLiquidJunctionVoltage(std::move(channelIndexes), apply);
}

// ---- the link ---------------------------------------------------------------

std::size_t MessageDispatcher::ProcedureLink::procedureChannelsNum() const
{
    return device_.currentChannelsNum;
}

double MessageDispatcher::ProcedureLink::procedureCurrentResolution() const
{
    return device_.currentResolution.load(std::memory_order_relaxed);
}

Measurement_t MessageDispatcher::ProcedureLink::procedureCurrentStep() const
{
    return Measurement_t(
        device_.currentResolution, device_.currentRange.prefix, device_.currentRange.unit);
}

Measurement_t MessageDispatcher::ProcedureLink::procedureVoltageStep() const
{
    const RangedMeasurement_t& range = device_.liquidJunctionRange;
    return Measurement_t(device_.liquidJunctionResolution, range.prefix,
        range.unit.empty() ? std::string("V") : range.unit);
}

Measurement_t MessageDispatcher::ProcedureLink::presentVcCurrentOffset(std::size_t channel) const
{
    return device_.calibration.vcCurrentOffset(device_.selectedVcCurrentRangeIdx(), channel);
}

Measurement_t MessageDispatcher::ProcedureLink::loadedVcCurrentOffset(std::size_t channel) const
{
    return device_.calibration.loadedVcCurrentOffset(device_.selectedVcCurrentRangeIdx(), channel);
}

const std::vector<Measurement_t>& MessageDispatcher::ProcedureLink::liquidJunctionVoltages() const
{
    return device_.selectedLiquidJunctionVector;
}

ErrorCodes_t MessageDispatcher::ProcedureLink::applyVcCurrentOffsets(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> offsets, bool apply)
{
    return device_.setCalibVcCurrentOffset(std::move(channelIndexes), std::move(offsets), apply);
}

ErrorCodes_t MessageDispatcher::ProcedureLink::applyLiquidJunctionVoltages(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> voltages, bool apply)
{
    return device_.setLiquidJunctionVoltage(std::move(channelIndexes), std::move(voltages), apply);
}

void MessageDispatcher::ProcedureLink::requestQueueDrain()
{
    device_.txQueueDrain.request();
}

void MessageDispatcher::ProcedureLink::finishQueueDrain(bool queued)
{
    device_.txQueueDrain.finish(queued, device_.stopConnectionFlag);
}

// The calibration slots of the FPGA-board devices: each takes commandMutex
// and runs the body of the calibration values (calibValues) on the selected
// ranges and the calibration store's tables.
#include "devicelib/fpga/TavuDevice.h"

#include <utility>

TavuCalibrationValues::Selection_t TavuDevice::calibSelection()
{
    return {calibration.params(), selectedVcCurrentRangeIdx(), selectedVcVoltageRangeIdx(),
        selectedCcCurrentRangeIdx(), selectedCcVoltageRangeIdx(), currentChannelsNum};
}

ErrorCodes_t TavuDevice::setCalibParams(CalibrationParams_t calibParams)
{
    const CommandLock command(commandMutex);
    const std::lock_guard<std::mutex> lock(ljMutex);
    return calibration.takeEmptyTables(calibParams);
}

ErrorCodes_t TavuDevice::setCalibLocked(TavuCalibQuantity_t quantity,
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values, bool apply)
{
    const CommandLock command(commandMutex);
    return calibValues.set(quantity, calibSelection(), channelIndexes, std::move(values), apply);
}

ErrorCodes_t TavuDevice::updateCalibLocked(
    TavuCalibQuantity_t quantity, std::vector<uint16_t> channelIndexes, bool apply)
{
    const CommandLock command(commandMutex);
    return calibValues.update(quantity, calibSelection(), channelIndexes, apply);
}

ErrorCodes_t TavuDevice::resetCalibShConductance(std::vector<uint16_t> channelIndexes, bool apply)
{
    const CommandLock command(commandMutex);
    return resetCalibShConductanceHeld(std::move(channelIndexes), apply);
}

ErrorCodes_t TavuDevice::resetCalibShConductanceHeld(
    std::vector<uint16_t> channelIndexes, bool apply)
{
    const ErrorCodes_t refused = calibValues.resetShConductance(calibSelection(), channelIndexes);
    if (refused != Success) {
        return refused;
    }
    if (apply) {
        stackOutgoingMessage(txWords, TxMsgTypeCommand);
    }
    return linkStatus();
}

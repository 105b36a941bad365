// The calibration slots of the FPGA-board devices: each takes commandMutex
// and runs the body of the calibration values (calibValues) on the selected
// ranges and the calibration store's tables.
#include "devicelib/fpga/TavuDevice.h"

#include <utility>

ErrorCodes_t TavuDevice::setCalibLocked(TavuCalibQuantity_t quantity,
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values, bool apply)
{
    const CommandLock command(commandMutex);
    return calibValues.set(quantity, channelIndexes, std::move(values), apply);
}

ErrorCodes_t TavuDevice::updateCalibLocked(
    TavuCalibQuantity_t quantity, std::vector<uint16_t> channelIndexes, bool apply)
{
    const CommandLock command(commandMutex);
    return calibValues.update(quantity, channelIndexes, apply);
}

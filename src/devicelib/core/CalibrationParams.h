#ifndef TAVU_DEVICELIB_CORE_CALIBRATIONPARAMS_H
#define TAVU_DEVICELIB_CORE_CALIBRATIONPARAMS_H

#include "devicelib/core/Measurement.h"

#include <vector>

// The calibration record of a device: ten tables, each indexed
// [range index][channel]. A default-constructed record has ten empty tables.
struct CalibrationParams_t {
    // Per voltage-clamp current range.
    std::vector<std::vector<Measurement_t>> vcCurrentGains;
    std::vector<std::vector<Measurement_t>> vcCurrentOffsets;
    // Per voltage-clamp voltage range.
    std::vector<std::vector<Measurement_t>> vcVoltageGains;
    std::vector<std::vector<Measurement_t>> vcVoltageOffsets;
    // Access-resistance and shunt-conductance calibration values.
    std::vector<std::vector<Measurement_t>> rsCalibration;
    std::vector<std::vector<Measurement_t>> shCalibration;
    // Per current-clamp voltage range.
    std::vector<std::vector<Measurement_t>> ccVoltageGains;
    std::vector<std::vector<Measurement_t>> ccVoltageOffsets;
    // Per current-clamp current range.
    std::vector<std::vector<Measurement_t>> ccCurrentGains;
    std::vector<std::vector<Measurement_t>> ccCurrentOffsets;
};

#endif

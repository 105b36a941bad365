#ifndef TAVU_DEVICELIB_CORE_MODELTABLES_H
#define TAVU_DEVICELIB_CORE_MODELTABLES_H

// The tables every amplifier model states about itself, whatever its
// family: its identity, channels, clamping modalities, signal ranges,
// stimulus filters, sampling rates and protocol limits. Each family's model
// record (fpga/models/TavuModelRecord.h, ftdi/models/TravikModelRecord.h)
// derives from it and adds what only its family has, so that a model file
// sets a shared table and a family's own field alike:
//
//     r.deviceName = "Example";
//     r.vcCurrentRangesArray = {{-10.0, 10.0, 10.0 / 32768.0, PrefixNano, "A"}};
//
// MessageDispatcher::applyModelTables copies the tables into the option
// lists and members of the same names. Counts are never stated: every
// `...Num` of a list is the size of its array. Every field starts at the value MessageDispatcher gives
// the member it fills, so a record sets only what its model changes.

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <string>
#include <vector>

struct ModelTables_t {
    // ---- identity -----------------------------------------------------------------
    std::string deviceName = "undefined";
    // Empty: the record names no firmware, and the family decides (the FTDI
    // family takes the deviceName; an FPGA board keeps "UNDEFINED").
    std::string fwName;
    // One line per feature the firmware of a revision lacks.
    std::string upgradeNotes;

    // ---- channels; totalChannelsNum is their sum ---------------------------------------
    uint16_t voltageChannelsNum = 1;
    uint16_t currentChannelsNum = 1;

    // ---- clamping modalities --------------------------------------------------------------
    std::vector<ClampingModality_t> clampingModalitiesArray;
    uint16_t defaultClampingModalityIdx = 0;

    // ---- ranges -------------------------------------------------------------------------
    std::vector<RangedMeasurement_t> vcCurrentRangesArray;
    uint16_t defaultVcCurrentRangeIdx = 0;
    std::vector<RangedMeasurement_t> vcVoltageRangesArray;
    uint16_t defaultVcVoltageRangeIdx = 0;
    std::vector<RangedMeasurement_t> ccCurrentRangesArray;
    uint16_t defaultCcCurrentRangeIdx = 0;
    std::vector<RangedMeasurement_t> ccVoltageRangesArray;
    uint16_t defaultCcVoltageRangeIdx = 0;

    // ---- stimulus filters ------------------------------------------------------------------
    std::vector<Measurement_t> vcVoltageFiltersArray;
    std::vector<Measurement_t> ccCurrentFiltersArray;

    // ---- sampling rates and their periods ---------------------------------------------------
    std::vector<Measurement_t> samplingRatesArray;
    std::vector<Measurement_t> realSamplingRatesArray;
    uint16_t defaultSamplingRateIdx = 0;

    // ---- protocols ------------------------------------------------------------------------
    uint32_t protocolMaxItemsNum = 0;
    bool voltageProtocolStepImplemented = false;
    bool voltageProtocolRampImplemented = false;
    bool voltageProtocolSinImplemented = false;
    bool currentProtocolStepImplemented = false;
    bool currentProtocolRampImplemented = false;
    bool currentProtocolSinImplemented = false;
    RangedMeasurement_t protocolTimeRange;
    RangedMeasurement_t positiveProtocolTimeRange;
    RangedMeasurement_t protocolFrequencyRange;
    RangedMeasurement_t positiveProtocolFrequencyRange;
};

#endif

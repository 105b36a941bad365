#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUMODELRECORD_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUMODELRECORD_H

// What an amplifier model of the FPGA-board family states about itself, as
// one record: its channels, framing, register-image size and default words,
// protocol limits, clamping modalities, ranges, filters, sampling rates with
// the filters they select, calibration and compensation ranges, default
// values and custom controls. The record holds the numbers the model's
// description gives; its register map (RegisterMap.h) sits beside it in the
// model's file. The tables both families state (identity, channels,
// clamping modalities, signal ranges, stimulus filters, sampling rates,
// protocols) are the record's base, ModelTables_t (core/ModelTables.h);
// the fields here are the family's own.
//
// A model file writes its record as a function that starts from a default
// record and sets the tables, keeping the record's field names, which are
// those of the members they fill:
//
//     TavuModelRecord_t TavuExample::modelRecord()
//     {
//         TavuModelRecord_t r;
//         r.deviceName = "Example";
//         r.vcCurrentRangesArray = {{-10.0, 10.0, 10.0 / 32768.0, PrefixNano, "A"}};
//         ...
//         return r;
//     }
//
// and its constructor applies it (TavuDevice::applyModelRecord), then builds
// the register map from the members the record filled. A revision starts
// from the record of the model it revises and changes only what its
// description lists:
//
//     TavuModelRecord_t TavuExample_V02::modelRecord()
//     {
//         TavuModelRecord_t r = TavuExample::modelRecord();
//         r.bitstreamFileName = "Example_V02.bit";
//         r.upgradeNotes += "- Ramps\n";
//         r.voltageProtocolRampImplemented = false;
//         return r;
//     }
//
// Counts are never stated: every `...Num` of an option list is the size of
// its array. Nor are the message limits: a record that sets its framing or
// its image calls deriveMessageLimits after them (a model whose limits
// differ sets its own after the call). Every field starts at the value the
// device classes give the member it fills, so a record sets only what its
// model changes.

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/ModelTables.h"
#include "devicelib/fpga/FrameParser.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

// One frame kind of the receive stream: the type word that announces it and
// its payload length in words. Kinds a record does not list are absent.
struct RxFrameLayout_t {
    RxFrameKind_t kind = RxFrameKindData;
    uint16_t typeWord = RxFrameTypeAbsent;
    uint16_t words = 0;
};

// A word of the register image that does not start at 0.
struct ImageWord_t {
    uint16_t word = 0;
    uint16_t value = 0;
};

// A list of values that share a prefix and a unit, as a model's tables
// state them: measurements({3.0, 3.6, 10.0}, PrefixKilo, "Hz").
inline std::vector<Measurement_t> measurements(
    std::initializer_list<double> values, int32_t prefix, const std::string& unit)
{
    std::vector<Measurement_t> list;
    list.reserve(values.size());
    for (double value : values) {
        list.emplace_back(value, prefix, unit);
    }
    return list;
}

struct TavuModelRecord_t : ModelTables_t {
    // ---- timing --------------------------------------------------------------------
    // Waited before the model's reset pulses.
    int32_t bootWaitSeconds = 1;

    // ---- Opal Kelly modules only ------------------------------------------------
    std::string bitstreamFileName = "top.bit";
    int32_t rxStartDelaySeconds = 1;
    uint32_t rxTransferBytes = 0x100000;

    // ---- boards (the channels are in the shared tables) ------------------------------
    uint16_t totalBoardsNum = 1;

    // ---- receive framing --------------------------------------------------------
    uint32_t rxSyncWord = 0x5AA5;
    uint32_t rxSamplesPerMessage = 1;
    // The longest payload a frame may carry (deriveMessageLimits).
    uint32_t rxMaxPayloadBytes = 0;
    std::vector<RxFrameLayout_t> rxFrames;

    // ---- register image: txDataWords words of 0 but txDefaultWords ----------------
    uint16_t txDataWords = 0;
    // The most words and registers one message writes (deriveMessageLimits).
    uint16_t txMaxWords = 0;
    uint16_t txMaxRegisters = 0;
    std::vector<ImageWord_t> txDefaultWords;

    // ---- clock, state array and zap ----------------------------------------------------
    double clockFrequency = 1.0e7;
    uint32_t maxStateArrayStatesNum = 0;
    RangedMeasurement_t zapDurationRange{0.0, 0.0, 1.0, PrefixNone, "s"};

    // ---- clamping modalities ------------------------------------------------------------
    // Whether the default modality counts as selected from construction on;
    // otherwise none is until the default configuration selects one.
    bool defaultClampingModalitySelected = false;

    // ---- liquid-junction ranges ---------------------------------------------------------
    std::vector<RangedMeasurement_t> liquidJunctionRangesArray;
    uint16_t defaultLiquidJunctionRangeIdx = 0;
    bool liquidJunctionSameRangeAsVcDac = true;

    // ---- filters: the readout lists, and the defaults of all four -----------------------------
    std::vector<Measurement_t> vcCurrentFiltersArray;
    uint16_t defaultVcCurrentFilterIdx = 0;
    uint16_t defaultVcVoltageFilterIdx = 0;
    uint16_t defaultCcCurrentFilterIdx = 0;
    std::vector<Measurement_t> ccVoltageFiltersArray;
    uint16_t defaultCcVoltageFilterIdx = 0;

    // ---- the filters each sampling rate selects ----------------------------------------------
    std::unordered_map<uint16_t, uint16_t> samplingRateCurrentFilterMap;
    std::unordered_map<uint16_t, uint16_t> samplingRateVoltageFilterMap;

    // ---- per-channel start values ---------------------------------------------------------------
    Measurement_t defaultVoltageHoldTuner{0.0, PrefixNone, "V"};
    Measurement_t defaultCurrentHoldTuner{0.0, PrefixNone, "A"};
    Measurement_t defaultVoltageHalfTuner{0.0, PrefixNone, "V"};
    Measurement_t defaultCurrentHalfTuner{0.0, PrefixNone, "A"};

    // ---- gate and source voltages -------------------------------------------------------------
    RangedMeasurement_t gateVoltageRange;
    RangedMeasurement_t sourceVoltageRange;

    // ---- calibration ------------------------------------------------------------------------------
    RangedMeasurement_t calibVcCurrentGainRange;
    std::vector<RangedMeasurement_t> calibVcCurrentOffsetRanges;
    RangedMeasurement_t calibVcVoltageGainRange;
    std::vector<RangedMeasurement_t> calibVcVoltageOffsetRanges;
    RangedMeasurement_t calibCcCurrentGainRange;
    std::vector<RangedMeasurement_t> calibCcCurrentOffsetRanges;
    RangedMeasurement_t calibCcVoltageGainRange;
    std::vector<RangedMeasurement_t> calibCcVoltageOffsetRanges;
    std::vector<RangedMeasurement_t> calibShConductanceRanges;

    // ---- compensations -----------------------------------------------------------------------------
    std::vector<RangedMeasurement_t> pipetteCapacitanceRanges;
    std::vector<RangedMeasurement_t> membraneCapacitanceRanges;
    std::vector<RangedMeasurement_t> membraneCapTauRanges;
    RangedMeasurement_t rsCorrValueRange;
    RangedMeasurement_t rsPredGainRange;
    RangedMeasurement_t rsPredTauRange;
    std::vector<Measurement_t> rsCorrBwArray;
    uint16_t defaultRsCorrBwIdx = 0;
    // Indexed by CompensationUserParams_t.
    std::vector<double> defaultUserDomainParams;

    // ---- custom controls: one entry per flag, option and number -----------------------------------------
    std::vector<std::string> customFlagsNames;
    std::vector<bool> customFlagsDefault;
    std::vector<std::string> customOptionsNames;
    std::vector<std::vector<std::string>> customOptionsDescriptions;
    std::vector<uint16_t> customOptionsDefault;
    std::vector<std::string> customDoublesNames;
    std::vector<RangedMeasurement_t> customDoublesRanges;
    std::vector<double> customDoublesDefault;
};

// The limits that follow from a record's framing and image: a frame's
// payload at most the longest frame (in bytes) of the kinds rxFrames names
// (a kind whose type word is absent is no frame), and a message at most the
// whole image, txDataWords words, and half as many registers.
void deriveMessageLimits(TavuModelRecord_t& r);

#endif

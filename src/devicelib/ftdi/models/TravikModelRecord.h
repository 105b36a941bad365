#ifndef TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMODELRECORD_H
#define TAVU_DEVICELIB_FTDI_MODELS_TRAVIKMODELRECORD_H

// What an amplifier model of the FTDI family states about itself, as one
// record: its identity and firmware notes, channels, clamping modalities,
// ranges and filters with the switch bits that select them, sampling rates,
// the names of its switch-word bits and the switch tables of its settings,
// its registers, compensation controls and option fields, feature flags,
// protocol and trigger limits, payload sizes, reset timing and FTDI
// channels. The record holds the numbers and codes the model's description
// gives; the operations that carry a board's own arithmetic (compensation
// registers, readout corrections) stay in the model class.
//
// As in the FPGA family (fpga/models/TavuModelRecord.h), a model file
// writes its record as a function that starts from a default record and
// sets its tables, and the family applies it in one call, which takes
// every count from the size of its list (txDataWordsNum from
// switchWordsNames, a range count from its list, a switch table's bit count
// from its bits). A firmware revision is the record of the model it
// revises with the changes it lists:
//
//     TravikModelRecord_t TravikExample_V03::modelRecord()
//     {
//         TravikModelRecord_t r = TravikExample_V04::modelRecord();
//         r.fwName = r.deviceName + "_V03";
//         r.upgradeNotes += "- Repetitive output trigger events\n";
//         r.repetitiveTriggersAvailable = false;
//         return r;
//     }
//
// Switch codes are strings as the descriptions give them: character i is
// the value of bit i of the table ('1' sets the bit, any other character
// clears it).

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/CompensationControl.h"
#include "devicelib/core/CompensationTypes.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/Measurement.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One bit of a switch table: the switch word that holds it (counted from
// the channel's group of words, or from word 0 for an absolute table) and
// its mask.
struct SwitchBit_t {
    uint16_t word = 0;
    uint16_t mask = 0;
};

// An on/off setting: its bits and the code of their values when it is on
// (off writes the complement). perChannel: the bits repeat for every
// channel's group of words.
struct OnOffSwitches_t {
    std::vector<SwitchBit_t> bits;
    std::string onCode;
    bool perChannel = true;
};

// A setting with options (a range, a filter): its bits and one code per
// option, in the order of the option list.
struct OptionSwitches_t {
    std::vector<SwitchBit_t> bits;
    std::vector<std::string> optionCodes;
};

// A single switch bit with its presence flag.
struct SingleSwitch_t {
    bool implemented = false;
    uint16_t word = 0;
    uint16_t mask = 0;
};

// A register written with a value when the default configuration is
// applied.
struct RegisterValue_t {
    uint16_t address = 0;
    uint16_t value = 0;
};

// The compensation entries k = 0 .. 7 of the option fields and of
// compensationsImplemented follow the compensation types in this order:
// 0, 6, 1, 2, 3, 4, 5, 7.
// clang-format off
constexpr std::array<CompensationTypes_t, CompensationTypesNum> TravikCompensationEntryTypes = {
    CompCfast, CompCcCfast, CompCslowRs, static_cast<CompensationTypes_t>(2),
    CompRsCp,  CompRsPg,    static_cast<CompensationTypes_t>(5), static_cast<CompensationTypes_t>(7)};
// clang-format on

struct TravikModelRecord_t {
    // ---- identity and firmware ---------------------------------------------------
    std::string deviceName = "undefined";
    // Empty: the deviceName.
    std::string fwName;
    // One line per feature the firmware of a revision lacks.
    std::string upgradeNotes;
    // The FTDI channels of the SPI EEPROM and of the data link, and whether
    // the FPGA is loaded over the MPSSE engine when the link opens.
    char spiChannel = 'A';
    char rxChannel = 'B';
    char txChannel = 'B';
    int32_t spiBootMode = 0;

    // ---- channels and clamping modalities; totalChannelsNum is their sum ------------
    uint16_t voltageChannelsNum = 1;
    uint16_t currentChannelsNum = 1;
    std::vector<ClampingModality_t> clampingModalitiesArray;
    uint16_t defaultClampingModalityIdx = 0;

    // ---- ranges, each with one switch code per range ----------------------------------
    std::vector<RangedMeasurement_t> vcCurrentRangesArray;
    OptionSwitches_t vcCurrentRangeSwitches;
    uint16_t defaultVcCurrentRangeIdx = 0;
    std::vector<RangedMeasurement_t> vcVoltageRangesArray;
    OptionSwitches_t vcVoltageRangeSwitches;
    uint16_t defaultVcVoltageRangeIdx = 0;
    std::vector<RangedMeasurement_t> ccCurrentRangesArray;
    OptionSwitches_t ccCurrentRangeSwitches;
    uint16_t defaultCcCurrentRangeIdx = 0;
    std::vector<RangedMeasurement_t> ccVoltageRangesArray;
    OptionSwitches_t ccVoltageRangeSwitches;
    uint16_t defaultCcVoltageRangeIdx = 0;

    // ---- stimulus filters, each with one switch code per filter -------------------------
    std::vector<Measurement_t> vcVoltageFiltersArray;
    OptionSwitches_t vcVoltageFilterSwitches;
    std::vector<Measurement_t> ccCurrentFiltersArray;
    OptionSwitches_t ccCurrentFilterSwitches;

    // ---- sampling rates and their periods -------------------------------------------------
    std::vector<Measurement_t> samplingRatesArray;
    std::vector<Measurement_t> realSamplingRatesArray;
    uint16_t defaultSamplingRateIdx = 0;

    // ---- switch words: the 16 bit names of each word (their count is the
    // image's) and the tables of the settings -----------------------------------------------
    std::vector<std::array<std::string, 16>> switchWordsNames;
    uint16_t channelWordsStride = 0;
    // Per channel.
    OnOffSwitches_t channelOnSwitches;
    OnOffSwitches_t calibResSwitches;
    OnOffSwitches_t vcCurrentReaderSwitches;
    OnOffSwitches_t ccVoltageReaderSwitches;
    OnOffSwitches_t vcSwitches{{}, {}, false};
    // Device-wide.
    OnOffSwitches_t vcVoltageStimulusSwitches;
    OnOffSwitches_t vcCurrentReaderOnSwitches;
    OnOffSwitches_t ccCurrentStimulusSwitches;
    OnOffSwitches_t ccVoltageReaderOnSwitches;
    // Applied with the default configuration (absolute words).
    OnOffSwitches_t defaultSwitches{{}, {}, false};
    std::vector<RegisterValue_t> defaultRegisters;
    // The bits that follow the compensations: the bits, the compensation
    // type that drives each and its value when that type is on.
    std::vector<SwitchBit_t> compensationSwitches;
    std::vector<CompensationTypes_t> compensationSwitchesTypes;
    std::string compensationSwitchesCode;
    SingleSwitch_t stimulusSwitch;
    SingleSwitch_t channelSelectSwitch;
    SingleSwitch_t protocolSwitch;
    // Always present.
    SwitchBit_t resetSwitch;

    // ---- registers: per channel at base + channel * channelRegistersStride -------------------
    uint16_t channelRegistersStride = 0;
    uint16_t voltageHoldRegister = 0;
    uint16_t currentHoldRegister = 0;
    uint16_t vcCurrentOffsetRegister = 0;
    uint16_t ccVoltageOffsetRegister = 0;
    // Register pairs in one compensation-register message.
    uint16_t compensationRegistersNum = 0;
    // The readout selections: the option values accepted and the registers
    // written (none: no selection).
    std::vector<uint16_t> voltageReadoutValues;
    std::vector<uint16_t> voltageReadoutRegisters;
    std::vector<uint16_t> currentReadoutValues;
    std::vector<uint16_t> currentReadoutRegisters;

    // ---- compensations: the control of each user parameter (a default
    // control is one the model does not offer), and per entry k whether it
    // is offered and its option names and field --------------------------------------------------
    std::array<CompensationControl_t, CompensationUserParamsNum> compensationControls;
    std::array<bool, CompensationTypesNum> compensationsImplemented{};
    std::array<std::vector<std::string>, CompensationTypesNum> compensationOptionNames;
    std::array<uint16_t, CompensationTypesNum> compensationOptionWords{};
    std::array<uint16_t, CompensationTypesNum> compensationOptionMasks{};
    std::array<uint16_t, CompensationTypesNum> compensationOptionShifts{};

    // ---- feature flags ----------------------------------------------------------------------------
    bool voltageHoldTunerImplemented = false;
    bool currentHoldTunerImplemented = false;
    bool vcCurrentOffsetImplemented = false;
    bool ccVoltageOffsetImplemented = false;

    // ---- reported voltage offset: the code of zero and the value of one code ------------------------
    double readoutOffsetZeroCode = 0.0;
    double liquidJunctionResolution = 1.0;

    // ---- protocols and output triggers -------------------------------------------------------------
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
    uint32_t maxOutputTriggerEventsNum = 0;
    uint32_t outputTriggersNum = 0;
    bool repetitiveTriggersAvailable = false;

    // ---- link: the largest payloads (longer sent ones are split) and the reset timing ----------------
    uint16_t maxTxPayloadWords = 1;
    uint32_t maxRxPayloadWords = 1;
    int32_t hwResetDelayMs = 50;
    int32_t hwResetPulseMs = 10;
};

#endif

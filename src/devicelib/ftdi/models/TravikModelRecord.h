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
// The tables both families state (identity, channels, clamping modalities,
// signal ranges, stimulus filters, sampling rates, protocols) are the
// record's base, ModelTables_t (core/ModelTables.h); the fields here are
// the family's own. As in the FPGA family (fpga/models/TavuModelRecord.h),
// a model file writes its record as a function that starts from a default
// record and sets its tables, and the family applies it in one call, which
// takes every count from the size of its list (txDataWordsNum from
// switchWordsNames, a range count from its list, the readout register
// counts from the register lists). A firmware revision is the record of
// the model it revises with the changes it lists:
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
// The field names are those of the members they fill, and the switch
// tables are the family's own (TravikSwitches.h); a table's bit values are
// written as the codes the descriptions give (switchCode, switchCodes):
// character i is the value of bit i of the table.

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/CompensationControl.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/ModelTables.h"
#include "devicelib/ftdi/TravikDevice.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The bit values of a switch code: '1' sets the bit, any other character
// clears it.
inline std::vector<bool> switchCode(const std::string& code)
{
    std::vector<bool> bits;
    bits.reserve(code.size());
    for (char c : code) {
        bits.push_back(c == '1');
    }
    return bits;
}

// One code per option, in the order of the option list.
inline std::vector<std::vector<bool>> switchCodes(std::initializer_list<std::string> codes)
{
    std::vector<std::vector<bool>> options;
    options.reserve(codes.size());
    for (const std::string& code : codes) {
        options.push_back(switchCode(code));
    }
    return options;
}

// An empty fwName of the tables is, in this family, the deviceName.
struct TravikModelRecord_t : ModelTables_t, TravikSwitchTables_t {
    // ---- the FTDI chip ---------------------------------------------------------------
    // The FTDI channels of the SPI EEPROM and of the data link, and whether
    // the FPGA is loaded over the MPSSE engine when the link opens.
    char spiChannel = 'A';
    char rxChannel = 'B';
    char txChannel = 'B';
    int32_t spiBootMode = 0;

    // The switch tables (TravikSwitchTables_t, a base) are the model's
    // switch words and the tables of its settings; their txDataWordsNum is
    // not read: the count of the image is that of switchWordsNames.
    bool protocolsImplemented = false;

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
    // control is one the model does not offer), and per entry (the types
    // 0, 6, 1, 2, 3, 4, 5, 7) whether it is offered and its option field ----------------------
    std::array<CompensationControl_t, CompensationUserParamsNum> compensationControls;
    std::array<bool, TravikDevice::CompensationEntriesNum> compensationsImplemented{};
    std::array<std::vector<std::string>, TravikDevice::CompensationEntriesNum>
        compensationOptionNames;
    std::array<uint16_t, TravikDevice::CompensationEntriesNum> compensationOptionWords{};
    std::array<uint16_t, TravikDevice::CompensationEntriesNum> compensationOptionMasks{};
    std::array<uint16_t, TravikDevice::CompensationEntriesNum> compensationOptionShifts{};

    // ---- feature flags ----------------------------------------------------------------------------
    bool voltageHoldTunerImplemented = false;
    bool currentHoldTunerImplemented = false;
    bool vcCurrentOffsetImplemented = false;
    bool ccVoltageOffsetImplemented = false;

    // ---- reported voltage offset: the code of zero and the value of one code ------------------------
    double readoutOffsetZeroCode = 0.0;
    double liquidJunctionResolution = 1.0;

    // ---- output triggers ---------------------------------------------------------------------------
    uint32_t maxOutputTriggerEventsNum = 0;
    uint32_t outputTriggersNum = 0;
    bool repetitiveTriggersAvailable = false;

    // ---- link: the largest payloads (longer sent ones are split) and the reset timing ----------------
    uint16_t maxTxPayloadWords = 1;
    uint32_t maxRxPayloadWords = 1;
    int32_t hwResetDelayMs = 50;
    int32_t hwResetPulseMs = 10;
};

// A compensation control with its limits, steps, decimals, value and
// labels; its compensable range starts as 0 to max.
CompensationControl_t compensationControl(const std::string& name, const std::string& unit,
    int32_t prefix, double min, double max, double steps, double step, int32_t decimals,
    double value, bool implemented = true);

// The tables the single- and four-channel amplifiers of the family share.
//
// The seven sampling rates, 1.220703125 to 200 kHz, with their periods.
void setSevenSamplingRates(TravikModelRecord_t& r);
// Step and ramp protocols (no sine) of up to 15 items with times in steps
// of 0.1 ms, one output trigger with maxOutputTriggerEvents events
// (repetitive or not), and payloads of at most 26 words sent and 122
// received.
void setStepRampProtocolsAndLink(
    TravikModelRecord_t& r, uint32_t maxOutputTriggerEvents, bool repetitiveTriggers);

#endif

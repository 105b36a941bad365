#include "devicelib/fpga/models/TavuHarvel_ZQ3c_prot_v06_fw_v01.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/fpga/models/TavuTimedReset.h"

#include <cstdint>
#include <utility>

TavuHarvelRecord_t TavuHarvel_ZQ3c_prot_v06_fw_v01::modelRecord()
{
    TavuHarvelRecord_t r;
    const double clockRatio = 1.0;
    const double gainStep = 0.0009765625; // 2^-10

    // ---- identity
    r.deviceName = "Harvel";
    r.bitstreamFileName = "Harvel_ZQ3c_V01.bit";
    r.bootWaitSeconds = 23;
    r.rxStartDelaySeconds = 2;
    r.clockRatio = clockRatio;
    r.membraneCapacitanceBases = {100.0 / 33.0, 400.0 / 33.0, 1600.0 / 33.0, 4800.0 / 33.0};

    // ---- channels and boards: 24 boards of 16 channels
    r.voltageChannelsNum = 384;
    r.currentChannelsNum = 384;
    r.totalBoardsNum = 24;

    // ---- receive framing: one sample of every channel per data frame,
    // voltages first, a 6-word header and a 2-word auxiliary frame, each
    // type word the previous one plus its length; no tail frame.
    r.rxSyncWord = 0x5AA5;
    r.rxSamplesPerMessage = 1;
    // clang-format off
    r.rxFrames = {
        // kind                 type word  words
        {RxFrameKindData,       0,         768},
        {RxFrameKindHeader,     768,       6},
        {RxFrameKindAuxiliary,  774,       2},
    };
    // clang-format on

    // ---- register image: 5272 words of 0 but word 2 at 112, the
    // readout-select bit of every fourth channel (words 132-155) and every
    // channel's Rs-correction bandwidth code 1 (words 4384-4479)
    r.txDataWords = 5272;
    deriveMessageLimits(r);
    r.txDefaultWords = {{2, 112}};
    for (uint16_t w = 132; w <= 155; ++w) {
        r.txDefaultWords.push_back({w, 0x1111});
    }
    for (uint16_t w = 4384; w <= 4479; ++w) {
        r.txDefaultWords.push_back({w, 0x1111});
    }

    // ---- protocols: steps and ramps; times are signed 32-bit counts of
    // 0.1 ms.
    r.protocolMaxItemsNum = 15;
    r.clockFrequency = 10000.0;
    r.voltageProtocolStepImplemented = true;
    r.voltageProtocolRampImplemented = true;
    r.currentProtocolStepImplemented = true;
    r.currentProtocolRampImplemented = true;
    r.protocolTimeRange = {-214748364.8, 214748364.7, 0.1, PrefixMilli, "s"};
    r.positiveProtocolTimeRange = {0.0, 214748364.7, 0.1, PrefixMilli, "s"};

    // ---- clamping modalities
    r.clampingModalitiesArray = {VoltageClamp, CurrentClamp};

    // ---- ranges; the steps are max / 32768 (voltage-clamp current,
    // current-clamp voltage) and max / 4096 (current-clamp current). Ranges
    // 1 and 2 are the same span but distinct settings.
    // clang-format off
    r.vcCurrentRangesArray = {
        {-10.0,  10.0,  10.0 / 32768.0,  PrefixNano, "A"},
        {-40.0,  40.0,  40.0 / 32768.0,  PrefixNano, "A"},
        {-40.0,  40.0,  40.0 / 32768.0,  PrefixNano, "A"},
        {-400.0, 400.0, 400.0 / 32768.0, PrefixNano, "A"},
    };
    r.vcVoltageRangesArray = {{-512.0, 512.0, 0.125, PrefixMilli, "V"}};
    r.liquidJunctionRangesArray = r.vcVoltageRangesArray;
    r.ccCurrentRangesArray = {
        {-8000.0, 8000.0, 8000.0 / 4096.0, PrefixPico, "A"},
        {-2000.0, 2000.0, 2000.0 / 4096.0, PrefixPico, "A"},
    };
    r.ccVoltageRangesArray = {{-250.0, 250.0, 250.0 / 32768.0, PrefixMilli, "V"}};
    // clang-format on

    // ---- filters (kHz): the readout filters, then the stimulus filters
    r.vcCurrentFiltersArray
        = measurements({5.0, 6.0, 10.0, 12.0, 40.0, 48.0, 100.0, 120.0}, PrefixKilo, "Hz");
    r.ccVoltageFiltersArray = r.vcCurrentFiltersArray;
    r.vcVoltageFiltersArray = measurements({1.0, 10.0, 20.0, 50.0}, PrefixKilo, "Hz");
    r.ccCurrentFiltersArray = r.vcVoltageFiltersArray;

    // ---- sampling rates, their periods and the readout filter each selects
    r.samplingRatesArray = measurements({5.0, 10.0, 20.0, 40.0, 80.0}, PrefixKilo, "Hz");
    r.realSamplingRatesArray = measurements({200.0, 100.0, 50.0, 25.0, 12.5}, PrefixMicro, "s");
    r.samplingRateCurrentFilterMap = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}};
    r.samplingRateVoltageFilterMap = r.samplingRateCurrentFilterMap;

    // ---- per-channel start values
    r.defaultVoltageHoldTuner = {0.0, PrefixMilli, "V"};
    r.defaultVoltageHalfTuner = {0.0, PrefixMilli, "V"};
    r.defaultCurrentHoldTuner = {0.0, PrefixPico, "A"};
    r.defaultCurrentHalfTuner = {0.0, PrefixPico, "A"};

    // ---- calibration: gains of 2^-10 steps up to 32767 steps; offsets in
    // the signal ranges; the shunt conductance in steps of the current step
    // over the voltage step, 1/16384 of it.
    r.calibVcCurrentGainRange = {0.0, 32767.0 * gainStep, gainStep, PrefixNone, ""};
    r.calibVcVoltageGainRange = r.calibVcCurrentGainRange;
    r.calibCcCurrentGainRange = r.calibVcCurrentGainRange;
    r.calibCcVoltageGainRange = r.calibVcCurrentGainRange;
    r.calibVcCurrentOffsetRanges = r.vcCurrentRangesArray;
    r.calibVcVoltageOffsetRanges = r.vcVoltageRangesArray;
    r.calibCcCurrentOffsetRanges = r.ccCurrentRangesArray;
    r.calibCcVoltageOffsetRanges = r.ccVoltageRangesArray;
    for (const RangedMeasurement_t& current : r.vcCurrentRangesArray) {
        const double k = current.step / r.vcVoltageRangesArray[0].step;
        r.calibShConductanceRanges.emplace_back(
            -8.0 * k, 8.0 * k - k / 16384.0, k / 16384.0, PrefixMicro, "S");
    }

    // ---- compensation ranges: 8-bit values, each range 255 steps above
    // its minimum. The factors are the chip's stored constants.
    for (double b : {3.0, 9.0, 27.0}) {
        const double step = b * 0.007407407407407401;
        const double min = b * 0.06666666666666661;
        r.pipetteCapacitanceRanges.emplace_back(min, min + 255.0 * step, step, PrefixPico, "F");
    }
    for (double b : r.membraneCapacitanceBases) {
        const double step = b * 0.006874999999999999;
        const double min = b * 0.0963058943089431;
        r.membraneCapacitanceRanges.emplace_back(min, min + 255.0 * step, step, PrefixPico, "F");
    }
    for (double b : {2.5, 25.0}) {
        const double step = (51.2 / clockRatio) * b / 256.0;
        r.membraneCapTauRanges.emplace_back(step, step + 255.0 * step, step, PrefixMicro, "s");
    }
    r.rsCorrValueRange = {0.4, 25.6, 0.4, PrefixMega, "Ohm"};
    r.rsPredGainRange = {1.0625, 5.0, 0.0625, PrefixNone, ""};
    const double predictionStep = 2.0 / clockRatio;
    r.rsPredTauRange = {
        predictionStep, predictionStep + 255.0 * predictionStep, predictionStep, PrefixMicro, "s"};
    // Rs-correction bandwidths (kHz): bases over the clock ratio.
    for (double base : {53.1, 31.8, 17.7, 9.36}) {
        r.rsCorrBwArray.emplace_back(base / clockRatio, PrefixKilo, "Hz");
    }
    r.defaultRsCorrBwIdx = 0;

    // The user values every channel starts with: the lowest pipette and
    // membrane capacitances, the access resistance of the shortest time
    // constant on that membrane, a correction percentage of 1 and the
    // lowest prediction gain.
    r.defaultUserDomainParams.assign(CompensationUserParamsNum, 0.0);
    r.defaultUserDomainParams[U_CpVc] = r.pipetteCapacitanceRanges[0].min;
    r.defaultUserDomainParams[U_Cm] = r.membraneCapacitanceRanges[0].min;
    r.defaultUserDomainParams[U_Rs]
        = r.membraneCapTauRanges[0].min / r.membraneCapacitanceRanges[0].min;
    r.defaultUserDomainParams[U_RsCp] = 1.0;
    r.defaultUserDomainParams[U_RsPg] = r.rsPredGainRange.min;
    r.defaultUserDomainParams[U_CpCc] = r.pipetteCapacitanceRanges[0].min;

    // ---- custom controls: the clock divider and eight device-wide offsets
    r.customOptionsNames = {"Clock Divider"};
    r.customOptionsDescriptions = {{"/ 1", "/ 2", "/ 4", "/ 8"}};
    r.customOptionsDefault = {0};
    r.customDoublesNames = {"Offset 1", "Offset 2", "Offset 3", "Offset 4", "Offset 5", "Offset 6",
        "Offset 7", "Offset 8"};
    r.customDoublesRanges.assign(8, RangedMeasurement_t(-64.0, 63.0, 1.0, PrefixMilli, "V"));
    r.customDoublesDefault.assign(8, 0.0);
    return r;
}

TavuHarvel_ZQ3c_prot_v06_fw_v01::TavuHarvel_ZQ3c_prot_v06_fw_v01(std::string deviceId)
    : TavuZq3cFamily(std::move(deviceId))
{
    applyModelRecord(modelRecord());
    RegisterMap::build(coders.owned(), zq3cRegisterMap(mapWords()));
    // Every channel's compensation state and limits, before any clamping
    // modality is selected.
    initialiseCompensationState();
}

TavuHarvel_ZQ3c_prot_v06_fw_v01::~TavuHarvel_ZQ3c_prot_v06_fw_v01()
{
    deinitialize();
}

ErrorCodes_t TavuHarvel_ZQ3c_prot_v06_fw_v01::runResetSequence()
{
    return TavuTimedReset::run(*this, bootWaitSeconds);
}

TavuZq3cMapWords_t TavuHarvel_ZQ3c_prot_v06_fw_v01::mapWords()
{
    TavuZq3cMapWords_t w;
    // ---- per-channel switches, 24 words each: channel c at word W + c / 16,
    // bit c % 16
    w.digitalOffsetCompensation = 12;
    w.stimulusOnOff = 36;
    w.channelOnOff = 60;
    w.calibResistor = 108;
    w.vcReadoutSelect = 132;
    w.vcCurrentReaderOnOff = 204;
    w.ccVoltageReaderOnOff = 228;
    w.ccStimulusOnOff = 276;
    // ---- protocol header, then 15 items of 16 words (300-543)
    w.protocolHeader = 300;
    w.protocolItems = 304;
    // ---- one word per channel
    w.holdTuner = 544;
    w.halfTuner = 928;
    w.offsets = 1312;
    w.calibShConductance = 1504;
    w.stimulusGain = 1888;
    w.stimulusOffset = 2272;
    w.readoutGain = 2656;
    w.readoutOffset = 3040;
    // ---- compensations
    w.pipetteCapEnable = 3424;
    w.pipetteCapValue = 3448;
    w.pipetteCapRange = 3640;
    w.membraneCapEnable = 3688;
    w.membraneCapValue = 3712;
    w.membraneCapRange = 3904;
    w.membraneTauValue = 3952;
    w.membraneTauRange = 4144;
    w.rsCorrEnable = 4168;
    w.rsCorrValue = 4192;
    w.rsCorrBandwidth = 4384;
    w.rsPredEnable = 4480;
    w.rsPredGain = 4504;
    w.rsPredTau = 4696;
    // ---- one word per channel, up to the image's last word 5271
    w.liquidJunction = 4888;
    w.protocolReset = false;
    return w;
}

#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/Measurement.h"

#include <cstddef>
#include <utility>

TavuHarvelRecord_t TavuHarvel_prot_v04_fw_v04::modelRecord()
{
    TavuHarvelRecord_t r;
    // 81.92 / 102.4 as computed in double precision: one unit in the last
    // place below 0.8.
    const double clockRatio = 81.92 / 102.4;

    // The rules of the derived ranges, each with the expression that gives
    // its exact doubles.
    // Pipette capacitance of base v: steps of v * 5 / 256 from 1.25 v, 64
    // values.
    const auto pipetteRange = [](double v) {
        const double step = v * 5.0 / 256.0;
        const double min = 1.25 * v + step;
        return RangedMeasurement_t(min, min + 63.0 * step, step, PrefixPico, "F");
    };
    // Membrane capacitance of base b: steps of b / 32 from 1.03125 b, 64
    // values.
    const auto membraneRange = [](double b) {
        const double step = b / 32.0;
        const double min = 1.03125 * b;
        return RangedMeasurement_t(min, min + 63.0 * step, step, PrefixPico, "F");
    };

    // ---- identity
    r.deviceName = "Harvel";
    r.bitstreamFileName = "Harvel_V04.bit";
    r.bootWaitSeconds = 23;
    r.rxStartDelaySeconds = 2;
    r.clockRatio = clockRatio;
    r.membraneCapacitanceBases = {5.0, 15.0, 45.0, 135.0};

    // ---- channels and boards: 24 boards of 16 channels
    r.voltageChannelsNum = 384;
    r.currentChannelsNum = 384;
    r.totalBoardsNum = 24;

    // ---- receive framing: one sample of every channel per data frame,
    // voltages first; each type word is the previous one plus its length.
    r.rxSyncWord = 0x5AA5;
    r.rxSamplesPerMessage = 1;
    // clang-format off
    r.rxFrames = {
        // kind                 type word  words
        {RxFrameKindData,       0,         768},
        {RxFrameKindHeader,     768,       4},
        {RxFrameKindTail,       772,       1},
        {RxFrameKindAuxiliary,  773,       1},
    };
    // clang-format on

    // ---- register image: 4888 words of 0, word 2 at 112
    r.txDataWords = 4888;
    deriveMessageLimits(r);
    r.txDefaultWords = {{2, 112}};

    // ---- protocols: steps and ramps; times are signed 32-bit counts of
    // 0.1 ms.
    r.protocolMaxItemsNum = 15;
    r.voltageProtocolStepImplemented = true;
    r.voltageProtocolRampImplemented = true;
    r.currentProtocolStepImplemented = true;
    r.currentProtocolRampImplemented = true;
    r.protocolTimeRange = {-214748364.8, 214748364.7, 0.1, PrefixMilli, "s"};
    r.positiveProtocolTimeRange = {0.0, 214748364.7, 0.1, PrefixMilli, "s"};

    // ---- clamping modalities
    r.clampingModalitiesArray = {VoltageClamp, CurrentClamp};

    // ---- ranges; the steps derived from a maximum are max / 32768 and
    // max / 4096. Ranges 1 and 2 are the same span but distinct settings.
    // clang-format off
    r.vcCurrentRangesArray = {
        {-10.0,  10.0,  10.0 / 32768.0,  PrefixNano, "A"},
        {-40.0,  40.0,  40.0 / 32768.0,  PrefixNano, "A"},
        {-40.0,  40.0,  40.0 / 32768.0,  PrefixNano, "A"},
        {-400.0, 400.0, 400.0 / 32768.0, PrefixNano, "A"},
    };
    r.vcVoltageRangesArray = {{-512.0, 512.0, 0.125, PrefixMilli, "V"}};
    r.liquidJunctionRangesArray = r.vcVoltageRangesArray;
    r.ccCurrentRangesArray = {{-8000.0, 8000.0, 8000.0 / 4096.0, PrefixPico, "A"}};
    r.ccVoltageRangesArray = {{-1000.0, 1000.0, 1000.0 / 32768.0, PrefixMilli, "V"}};
    // clang-format on

    // ---- filters (kHz): the readout filters, then the stimulus filters
    r.vcCurrentFiltersArray
        = measurements({3.0, 3.6, 10.0, 12.0, 25.0, 30.0, 100.0, 120.0}, PrefixKilo, "Hz");
    r.ccVoltageFiltersArray = r.vcCurrentFiltersArray;
    r.vcVoltageFiltersArray = measurements({1.0, 10.0, 35.0}, PrefixKilo, "Hz");
    r.ccCurrentFiltersArray = r.vcVoltageFiltersArray;

    // ---- sampling rates, their periods and the readout filter each selects
    r.samplingRatesArray = measurements({5.0, 10.0, 20.0, 40.0, 80.0}, PrefixKilo, "Hz");
    r.realSamplingRatesArray = measurements({200.0, 100.0, 50.0, 25.0, 12.5}, PrefixMicro, "s");
    r.samplingRateCurrentFilterMap = {{0, 1}, {1, 2}, {2, 4}, {3, 5}, {4, 6}};
    r.samplingRateVoltageFilterMap = r.samplingRateCurrentFilterMap;

    // ---- per-channel start values
    r.defaultVoltageHoldTuner = {0.0, PrefixMilli, "V"};
    r.defaultVoltageHalfTuner = {0.0, PrefixMilli, "V"};
    r.defaultCurrentHoldTuner = {0.0, PrefixPico, "A"};
    r.defaultCurrentHalfTuner = {0.0, PrefixPico, "A"};

    // ---- calibration: gains of 2^-10 steps up to 32767 steps; offsets in
    // the signal ranges; the shunt conductance in steps of the current step
    // over the voltage step, 1/16384 of it.
    r.calibVcCurrentGainRange = {0.0, 31.9990234375, 0.0009765625, PrefixNone, ""};
    r.calibCcVoltageGainRange = r.calibVcCurrentGainRange;
    r.calibVcVoltageGainRange = r.calibVcCurrentGainRange;
    r.calibCcCurrentGainRange = r.calibVcCurrentGainRange;
    r.calibVcCurrentOffsetRanges = r.vcCurrentRangesArray;
    r.calibCcVoltageOffsetRanges = r.ccVoltageRangesArray;
    r.calibVcVoltageOffsetRanges = r.vcVoltageRangesArray;
    r.calibCcCurrentOffsetRanges = r.ccCurrentRangesArray;
    for (const RangedMeasurement_t& current : r.vcCurrentRangesArray) {
        const double q = current.step / r.vcVoltageRangesArray[0].step;
        r.calibShConductanceRanges.emplace_back(
            -8.0 * q, 8.0 * q - q / 16384.0, q / 16384.0, PrefixMicro, "S");
    }

    // ---- compensation ranges
    r.pipetteCapacitanceRanges
        = {pipetteRange(2.5), pipetteRange(5.0), pipetteRange(10.0), pipetteRange(20.0)};
    for (double b : r.membraneCapacitanceBases) {
        r.membraneCapacitanceRanges.push_back(membraneRange(b));
    }
    r.rsCorrValueRange = {0.4, 25.6, 0.4, PrefixMega, "Ohm"};
    r.rsPredGainRange = {1.0625, 5.0, 0.0625, PrefixNone, ""};

    // The user values every channel starts with: the lowest pipette and
    // membrane capacitances, full correction percentage of 1 and the lowest
    // prediction gain; the access resistance comes with the clock's tables.
    r.defaultUserDomainParams.assign(CompensationUserParamsNum, 0.0);
    r.defaultUserDomainParams[U_CpVc] = r.pipetteCapacitanceRanges[0].min;
    r.defaultUserDomainParams[U_Cm] = r.membraneCapacitanceRanges[0].min;
    r.defaultUserDomainParams[U_RsCp] = 1.0;
    r.defaultUserDomainParams[U_RsPg] = r.rsPredGainRange.min;
    r.defaultUserDomainParams[U_CpCc] = r.pipetteCapacitanceRanges[0].min;
    deriveClockTables(r);
    return r;
}

void TavuHarvel_prot_v04_fw_v04::deriveClockTables(TavuHarvelRecord_t& r)
{
    const double clockRatio = r.clockRatio;
    // Membrane time constant of base t: 256 steps of (51.2 / clockRatio) t
    // / 256 from one step.
    r.membraneCapTauRanges.clear();
    for (double t : {2.5, 25.0}) {
        const double step = (51.2 / clockRatio) * t / 256.0;
        r.membraneCapTauRanges.emplace_back(step, step + 255.0 * step, step, PrefixMicro, "s");
    }
    // Prediction time constant: 256 steps of 2 / clockRatio from one step.
    const double predictionStep = 2.0 / clockRatio;
    r.rsPredTauRange = {
        predictionStep, predictionStep + 255.0 * predictionStep, predictionStep, PrefixMicro, "s"};
    // Rs-correction bandwidths (kHz): bases over the clock ratio.
    r.rsCorrBwArray.clear();
    for (double base : {39.789, 19.894, 9.947, 4.974, 2.487, 1.243, 0.622, 0.311}) {
        r.rsCorrBwArray.emplace_back(base / clockRatio, PrefixKilo, "Hz");
    }
    // The access resistance every channel starts with: the shortest time
    // constant on the lowest membrane capacitance.
    r.defaultUserDomainParams.resize(CompensationUserParamsNum, 0.0);
    r.defaultUserDomainParams[U_Rs]
        = r.membraneCapTauRanges[0].min / r.membraneCapacitanceRanges[0].min;
}

TavuHarvel_prot_v04_fw_v04::TavuHarvel_prot_v04_fw_v04(std::string deviceId)
    : TavuHarvel_prot_v04_fw_v04(std::move(deviceId), modelRecord())
{ }

TavuHarvel_prot_v04_fw_v04::TavuHarvel_prot_v04_fw_v04(
    std::string deviceId, const TavuHarvelRecord_t& record)
    : TavuHarvelFamily(std::move(deviceId))
{
    applyModelRecord(record);
    RegisterMap::build(coders.owned(), harvelRegisterMap(mapWords()));
    // Every channel's compensation state and limits, before any clamping
    // modality is selected.
    initialiseCompensationState();
}

TavuHarvel_prot_v04_fw_v04::~TavuHarvel_prot_v04_fw_v04()
{
    deinitialize();
}

TavuHarvelMapWords_t TavuHarvel_prot_v04_fw_v04::mapWords()
{
    TavuHarvelMapWords_t w;
    // ---- per-channel switches, 24 words each: channel c at word W + c / 16,
    // bit c % 16
    w.digitalOffsetCompensation = 12;
    w.stimulusOnOff = 36;
    w.channelOnOff = 60;
    w.calibResistor = 84;
    w.vcCurrentReaderOnOff = 108;
    w.ccVoltageReaderOnOff = 132;
    w.vcSwitch = 156;
    w.ccStimulusOnOff = 180;
    // ---- protocol header, then 15 items of 16 words
    w.protocolHeader = 204;
    w.protocolItems = 208;
    // ---- one word per channel
    w.holdTuner = 448;
    w.halfTuner = 832;
    w.calibShConductance = 1216;
    w.stimulusGain = 1600;
    w.stimulusOffset = 1984;
    w.readoutGain = 2368;
    w.readoutOffset = 2752;
    // ---- compensations
    w.pipetteCapEnable = 3136;
    w.pipetteCapValue = 3160;
    w.membraneCapEnable = 3352;
    w.membraneCapValue = 3376;
    w.membraneTauValue = 3568;
    w.membraneTauRange = 3760;
    w.rsCorrEnable = 3784;
    w.rsCorrValue = 3808;
    w.rsCorrBandwidth = 4000;
    w.rsPredEnable = 4096;
    w.rsPredGain = 4120;
    w.rsPredTau = 4312;
    // ---- one word per channel, up to the image's last word 4887
    w.liquidJunction = 4504;
    w.stimulusHalf = true;
    w.protocolReset = false;
    return w;
}

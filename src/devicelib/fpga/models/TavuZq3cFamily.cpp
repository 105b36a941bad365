// The reader switches and the register map of the boards built on the ZQ3c
// chip.
#include "devicelib/fpga/models/TavuZq3cFamily.h"

#include <cstddef>
#include <iterator>
#include <utility>

// The readout-select list starts empty, so encodeReadoutSelect writes nothing until coders have
// been created for the fields of zq3cRegisterMap.
TavuZq3cFamily::TavuZq3cFamily(std::string deviceId)
    : TavuHarvelFamily(std::move(deviceId))
{ }

// The threads are stopped in this destructor's body because vcReadoutSelectCoders and this class's
// overrides still exist there. Once the body ends the object is only a TavuHarvelFamily, and a
// thread still inside a reader switch could touch a destroyed list.
TavuZq3cFamily::~TavuZq3cFamily()
{
    // No device thread may run while this part goes.
    deinitialize();
}

// ---- reader switches -------------------------------------------------------------------

void TavuZq3cFamily::encodeReadoutSelect(uint32_t value)
{
    // Null entries are skipped, so a channel without a coder keeps the bit it has. Nothing is sent
    // from here; the callers leave that to the base-class switch they run next.
    for (const BoolCoder* coder : vcReadoutSelectCoders) {
        if (coder != nullptr) {
            encodeBool(coder, value);
        }
    }
}

ErrorCodes_t TavuZq3cFamily::turnVcCurrentReaderOnHeld(bool on, bool apply)
{
    // Switching off leaves the bits alone, so they keep the choice of the reader that was switched
    // on last: voltage-clamp reader on and then off still leaves 1 in the channels' bits.
    if (on) {
        encodeReadoutSelect(1u);
    }
    // The base switch has to come last: it queues the calibration, and bits encoded after it would
    // miss that message.
    return TavuHarvelFamily::turnVcCurrentReaderOnHeld(on, apply);
}

// Works on the same bits as turnVcCurrentReaderOnHeld with the opposite value, so when both
// readers are switched on in turn, the later call decides what the channels select.
ErrorCodes_t TavuZq3cFamily::turnCcVoltageReaderOnHeld(bool on, bool apply)
{
    if (on) {
        encodeReadoutSelect(0u);
    }
    return TavuHarvelFamily::turnCcVoltageReaderOnHeld(on, apply);
}

// The parameters are unnamed because the result depends on none of them: a disabled compensation
// and an enabled one in any membrane range give the same zero base.
double TavuZq3cFamily::selectCslowRange(double, bool, MultiRangeCoder::MultiRangeConfig_t)
{
    return 0.0;
}

// ---- register map ----------------------------------------------------------------------

std::vector<double> firstValuesAbove(const std::vector<RangedMeasurement_t>& ranges)
{
    std::vector<double> thresholds;
    // The test is r + 1 < size() because size() is unsigned and size() - 1 would wrap on an empty
    // list. An empty list or a single range gives no thresholds; four ranges give three.
    for (std::size_t r = 0; r + 1 < ranges.size(); ++r) {
        // The range's maximum still belongs to the range itself, so the threshold lies one step
        // above it: a maximum of 10 with a step of 0.5 gives 10.5.
        thresholds.push_back(ranges[r].max + ranges[r].step);
    }
    return thresholds;
}

// Builds the map in stages: one table of the fields that do not depend on a current range, the
// optional protocol reset, one pipette entry per clamp, then the entries of each current range.
// Several entries name the same word and bits on purpose, because the two clamps and the ranges
// share storage. The range and calibration tables must be filled before the call, since steps,
// limits and range counts are read from them here.
std::vector<CoderField_t> TavuZq3cFamily::zq3cRegisterMap(const TavuZq3cMapWords_t& words)
{
    // The protocol and state-array coders, which the map fills.
    TavuProtocolEncoder::Coders_t& pc = protocolEncoder.coders();
    // Must stay a reference: the map holds the addresses of the coder lists inside this record,
    // and a copy would leave those addresses dangling after the return.
    TavuCoderRecord_t& dc = coders.record();
    // The channel count sets the length of the per-channel blocks. With a stride of one bit, 384
    // channels take 24 words and channel 37 falls at word W + 2, bit 5; with a stride of 8 bits,
    // channel 5 falls at word W + 2, bit 8. The start words in `words` must leave room for this.
    const uint16_t channels = currentChannelsNum;
    const RangedMeasurement_t& vcV = vcVoltageRangesArray()[0];
    // Protocol values: the step of the range, -32768 .. 32767 steps.
    const double vMin = -32768.0 * vcV.step;
    // The limits are those of a signed 16-bit count, also for the 32-bit item fields, so the rest
    // value and the items accept the same span. A step of 0.125 would give -4096 to 4095.875.
    const double vMax = 32767.0 * vcV.step;
    // Needs three ranges, one for each selection code 0, 1 and 3 used in the pipette entries
    // below.
    const std::vector<RangedMeasurement_t>& cp = pipetteCapacitanceRanges;
    // Needs at least four ranges: the table indexes cm[0] to cm[3] without a check, and the 2-bit
    // selection field has exactly four codes for them.
    const std::vector<RangedMeasurement_t>& cm = membraneCapacitanceRanges;
    // Needs at least two ranges, tau[0] and tau[1], told apart by a single selection bit per
    // channel.
    const std::vector<RangedMeasurement_t>& tau = membraneCapTauRanges;
    // The header takes four consecutive words: id, item count, sweep count and rest value. The
    // rest word is shared by voltage clamp and by every current-clamp range.
    const uint16_t header = words.protocolHeader;
    // The 15 items of 16 words take 240 words from here; item 14 begins at item + 224. In each
    // item the 32-bit values take two words, which is why their offsets go up in twos, and the
    // last word packs the apply-steps bit, the half bit and the 4-bit type.
    const uint16_t item = words.protocolItems;

    // clang-format off
    std::vector<CoderField_t> map = {
        // ---- device-wide                          word bit bits
        boolField(&dc.deviceResetCoder,                  0, 0, 1),
        boolField(&dc.fpgaResetCoder,                    0, 1, 1),
        boolField(&dc.samplingRateCoder,                 0, 3, 4),
        boolField(&dc.customOptionsCoders,               0, 7, 2),
        boolField(&dc.clampingModalityCoder,             0, 9, 2),
        // Every channel's switch on the same two bits: voltage clamp 01b,
        // current clamp 10b.
        randomField(&dc.vcSwitchCoders,                  0, 11, 2, {2, 1}).repeat(channels, 0, 0),
        boolField(&dc.voltageReadoutCoder,               3, 0, 4),
        boolField(&dc.currentReadoutCoder,               3, 4, 4),
        boolField(&dc.vcCurrentRangeCoder,               10, 0, 4),
        boolField(&dc.vcVoltageRangeCoder,               10, 4, 4),
        boolField(&dc.ccCurrentRangeCoder,               10, 8, 4),
        boolField(&dc.ccVoltageRangeCoder,               10, 12, 4),
        boolField(&dc.vcCurrentFilterCoder,              11, 0, 4),
        boolField(&dc.vcVoltageFilterCoder,              11, 4, 4),
        boolField(&dc.ccCurrentFilterCoder,              11, 8, 4),
        boolField(&dc.ccVoltageFilterCoder,              11, 12, 4),

        // ---- per-channel bit arrays: channel c at word W + c / 16, bit c % 16
        boolField(&dc.digitalOffsetCompensationCoders,   words.digitalOffsetCompensation, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.stimulusOnOffCoders,               words.stimulusOnOff, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.channelOnOffCoders,                words.channelOnOff, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.calibResistorCoders,               words.calibResistor, 0, 1).repeat(channels, 0, 1),
        boolField(&vcReadoutSelectCoders,                words.vcReadoutSelect, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.vcCurrentReaderOnOffCoders,        words.vcCurrentReaderOnOff, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.ccVoltageReaderOnOffCoders,        words.ccVoltageReaderOnOff, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.ccStimulusOnOffCoders,             words.ccStimulusOnOff, 0, 1).repeat(channels, 0, 1),

        // ---- protocol header
        boolField(&pc.protocolIdCoder,                   header, 0, 16),
        boolField(&pc.protocolItemsNumberCoder,          header + 1, 0, 16),
        boolField(&pc.protocolSweepsNumberCoder,         header + 2, 0, 16),
        twosCompField(&pc.voltageProtocolRestCoders,     header + 3, 0, 16, vcV.step, vMin, vMax).startingAt(0),

        // ---- protocol item j from word item + 16 j; voltage and current
        // items share the words
        twosCompField(&pc.voltageProtocolStim0Coders,    item, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim0StepCoders, item + 2, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim1Coders,    item + 4, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim1StepCoders, item + 6, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        offsetBinaryField(&pc.protocolTime0Coders,       item + 8, 0, 32, positiveProtocolTimeRange).repeat(15, 16, 0),
        twosCompField(&pc.protocolTime0StepCoders,       item + 10, 0, 32, protocolTimeRange).repeat(15, 16, 0),
        boolField(&pc.protocolItemIdxCoders,             item + 12, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolNextItemIdxCoders,         item + 13, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolLoopRepetitionsCoders,     item + 14, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolApplyStepsCoders,          item + 15, 0, 1).repeat(15, 16, 0),
        boolField(&pc.protocolStimHalfCoders,            item + 15, 1, 1).repeat(15, 16, 0),
        boolField(&pc.protocolItemTypeCoders,            item + 15, 2, 4).repeat(15, 16, 0),

        // ---- per-channel values: channel c at word W + c; the
        // voltage-clamp and current-clamp values share their words
        twosCompField(&dc.vHoldTunerCoders,              words.holdTuner, 0, 16, vcV).inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.vHalfTunerCoders,              words.halfTuner, 0, 16, vcV).inRange(0).repeat(channels, 1, 0),

        // ---- "Offset 1" .. "Offset 8": 7 bits, two per word, code = value + 64
        offsetBinaryField(&dc.customDoublesCoders,       words.offsets, 0, 7, 1.0, -64.0, 63.0).repeat(8, 0, 8),

        // ---- calibration: channel c at word W + c
        twosCompField(&dc.calibVcVoltageGainCoders,      words.stimulusGain, 0, 16, calibValues.ranges().calibVcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibCcCurrentGainCoders,      words.stimulusGain, 0, 16, calibValues.ranges().calibCcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageOffsetCoders,    words.stimulusOffset, 0, 16, calibValues.ranges().calibVcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentGainCoders,      words.readoutGain, 0, 16, calibValues.ranges().calibVcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibCcVoltageGainCoders,      words.readoutGain, 0, 16, calibValues.ranges().calibCcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibCcVoltageOffsetCoders,    words.readoutOffset, 0, 16, calibValues.ranges().calibCcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),

        // ---- compensations. Values two per word: channel c at word
        // W + c / 2, bit 8 (c % 2); pipette and membrane range selections
        // eight per word at bit 2 (c % 8); bandwidths four per word at bit
        // 4 (c % 4). The pipette fields serve both clamps.
        boolField(&dc.pipetteCapEnCompensationCoders,    words.pipetteCapEnable, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.pipetteCapCcEnCompensationCoders,  words.pipetteCapEnable, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.membraneCapEnCompensationCoders,   words.membraneCapEnable, 0, 1).repeat(channels, 0, 1),
        multiRangeField(&dc.membraneCapValCompensationMultiCoders,
                        boolField(nullptr,               words.membraneCapRange, 0, 2).repeat(channels, 0, 2),
                        {offsetBinaryField(nullptr,      words.membraneCapValue, 0, 8, cm[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.membraneCapValue, 0, 8, cm[1]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.membraneCapValue, 0, 8, cm[2]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.membraneCapValue, 0, 8, cm[3]).repeat(channels, 0, 8)},
                        firstValuesAbove(cm)).repeat(channels, 0, 0),
        multiRangeField(&dc.membraneCapTauValCompensationMultiCoders,
                        boolField(nullptr,               words.membraneTauRange, 0, 1).repeat(channels, 0, 1),
                        {offsetBinaryField(nullptr,      words.membraneTauValue, 0, 8, tau[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.membraneTauValue, 0, 8, tau[1]).repeat(channels, 0, 8)},
                        firstValuesAbove(tau)).repeat(channels, 0, 0),
        boolField(&dc.rsCorrEnCompensationCoders,        words.rsCorrEnable, 0, 1).repeat(channels, 0, 1),
        offsetBinaryField(&dc.rsCorrValCompensationCoders,  words.rsCorrValue, 0, 6, rsCorrValueRange).repeat(channels, 0, 8),
        randomField(&dc.rsCorrBwCompensationCoders,      words.rsCorrBandwidth, 0, 3, {1, 2, 3, 4, 5, 6, 7}).repeat(channels, 0, 4),
        boolField(&dc.rsPredEnCompensationCoders,        words.rsPredEnable, 0, 1).repeat(channels, 0, 1),
        offsetBinaryField(&dc.rsPredGainCompensationCoders, words.rsPredGain, 0, 6, rsPredGainRange).repeat(channels, 0, 8),
        offsetBinaryField(&dc.rsPredTauCompensationCoders,  words.rsPredTau, 0, 8, rsPredTauRange).repeat(channels, 0, 8),

        // ---- liquid-junction voltages: channel c at word W + c
        twosCompField(&dc.liquidJunctionVoltageCoders,   words.liquidJunction, 0, 16, liquidJunctionRangesArray()[0])
            .inRange(0).repeat(channels, 1, 0),
    };
    // clang-format on
    if (words.protocolReset) {
        // The position is fixed, unlike the blocks placed by `words`; a model chooses only whether
        // the field exists. Without the flag this map has no entry for protocolResetCoder.
        map.push_back(boolField(&pc.protocolResetCoder, 4, 14, 1));
    }

    // The pipette capacitance of either clamp: one coder per clamp on the
    // same value and selection bits; range 2 is selection code 3.
    for (std::vector<MultiRangeCoder*>* pipette :
        {&coders.record().pipetteCapValCompensationMultiCoders,
            &coders.record().pipetteCapCcValCompensationMultiCoders}) {
        // Built anew for each clamp, because the list is moved into the map entry at the end of
        // the pass.
        std::vector<CoderField_t> values;
        for (const RangedMeasurement_t& range : cp) {
            // Each range gets its own value field on the same 8 bits, so a stored code has a
            // meaning only together with the range selection. These inner fields name no coder
            // list of their own; the multi-range entry carries it.
            values.push_back(offsetBinaryField(nullptr, words.pipetteCapValue, 0, 8, range)
                                 .repeat(channels, 0, 8));
        }
        // The outer repeat has zero strides because the selection and value fields already advance
        // by 2 and 8 bits per channel. Channel 9 has its selection at word W + 1, bit 2, and its
        // value at word W + 4, bit 8.
        map.push_back(multiRangeField(pipette,
            randomField(nullptr, words.pipetteCapRange, 0, 2, {0, 1, 3}).repeat(channels, 0, 2),
            std::move(values), firstValuesAbove(cp))
                          .repeat(channels, 0, 0));
    }

    // The values kept per current-clamp current range (protocol rest and
    // items, holding and half values, stimulus offsets) and per
    // voltage-clamp current range (shunt conductance, readout offsets), on
    // the same words for every range.
    for (uint16_t r = 0; r < ccCurrentRangesArray().size(); ++r) {
        // The range's own step scales the shared words, so the same code stands for a different
        // current in each range, and a value has to be encoded again when the range changes. The
        // calibration offset table needs an entry for each r as well.
        const RangedMeasurement_t& ccI = ccCurrentRangesArray()[r];
        const double iMin = -32768.0 * ccI.step;
        const double iMax = 32767.0 * ccI.step;
        // clang-format off
        const CoderField_t perRange[] = {
            twosCompField(&pc.currentProtocolRestCoders,     header + 3, 0, 16, ccI.step, iMin, iMax).startingAt(r),
            twosCompField(&pc.currentProtocolStim0Coders,    item, 0, 32, ccI.step, iMin, iMax).inRange(r).repeat(15, 16, 0),
            twosCompField(&pc.currentProtocolStim0StepCoders, item + 2, 0, 32, ccI.step, iMin, iMax).inRange(r).repeat(15, 16, 0),
            twosCompField(&pc.currentProtocolStim1Coders,    item + 4, 0, 32, ccI.step, iMin, iMax).inRange(r).repeat(15, 16, 0),
            twosCompField(&pc.currentProtocolStim1StepCoders, item + 6, 0, 32, ccI.step, iMin, iMax).inRange(r).repeat(15, 16, 0),
            twosCompField(&dc.cHoldTunerCoders,              words.holdTuner, 0, 16, ccI).inRange(r).repeat(channels, 1, 0),
            twosCompField(&dc.cHalfTunerCoders,              words.halfTuner, 0, 16, ccI).inRange(r).repeat(channels, 1, 0),
            twosCompField(&dc.calibCcCurrentOffsetCoders,    words.stimulusOffset, 0, 16, calibValues.ranges().calibCcCurrentOffsetRanges[r])
                .inRange(r).repeat(channels, 1, 0),
        };
        // clang-format on
        map.insert(map.end(), std::begin(perRange), std::end(perRange));
    }
    // As in the current-clamp loop, r picks both the coder group and the calibration range, so
    // both calibration tables must be at least as long as the list of voltage-clamp current
    // ranges.
    for (uint16_t r = 0; r < vcCurrentRangesArray().size(); ++r) {
        map.push_back(twosCompField(&coders.record().calibShConductanceCoders,
            words.calibShConductance, 0, 16, calibValues.ranges().calibShConductanceRanges[r])
                          .inRange(r)
                          .repeat(channels, 1, 0));
        // These words also hold the current-clamp voltage offset from the table above, so the two
        // clamps' readout offsets overwrite each other.
        map.push_back(twosCompField(&coders.record().calibVcCurrentOffsetCoders,
            words.readoutOffset, 0, 16, calibValues.ranges().calibVcCurrentOffsetRanges[r])
                          .inRange(r)
                          .repeat(channels, 1, 0));
    }
    return map;
}

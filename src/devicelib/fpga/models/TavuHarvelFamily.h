#ifndef TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVELFAMILY_H
#define TAVU_DEVICELIB_FPGA_MODELS_TAVUHARVELFAMILY_H

#include "devicelib/core/CompensationTypes.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/MultiRangeCoder.h"
#include "devicelib/fpga/TavuOpalKellyDevice.h"
#include "devicelib/fpga/models/RegisterMap.h"
#include "devicelib/fpga/models/TavuModelRecord.h"

#include <cstdint>
#include <string>
#include <vector>

// The operations the 384-channel patch-clamp models on an Opal Kelly module
// share on top of TavuDevice: the compensations (per channel and per
// modality group, their values in the user's and the device's terms, the
// compensable limits one compensation sets on another, the Rs-correction
// bandwidth options and the descriptors), the device-wide switching of the
// readers and stimuli with the calibration that goes with them, and the
// timed reset sequence at connection.
//
// A model class derives from it; its constructor applies the model's record
// (a TavuHarvelRecord_t), builds the register map (the compensation coders
// included) and then calls initialiseCompensationState(). A model whose
// compensations follow other rules overrides the operations that differ.
//
// Compensation values exist in two domains. The user domain has 11 values
// per channel, indexed by CompensationUserParams_t: U_CpVc pipette
// capacitance in voltage clamp (pF), U_Cm membrane capacitance (pF), U_Rs
// access resistance (MOhm), U_RsCp correction percentage, U_RsPg prediction
// gain, U_CpCc pipette capacitance in current clamp (pF). The device domain
// has the 6 values the coders take: 0 pipette injection capacitance (pF;
// in voltage clamp the pipette capacitance plus the base of the membrane
// range in use), 1 membrane capacitance (pF), 2 membrane time constant (us),
// 3 corrected resistance (MOhm), 4 prediction gain, 5 prediction time
// constant (us).
//
// Every operation takes the command lock. The operations that change
// something check their channel, value and option indexes first and answer
// ErrorValueOutOfRange, changing nothing, for an empty channel list, an index
// beyond the channels, fewer values than channels, or an option beyond the
// list.
// The record of a model of this family: the FPGA record and the two values
// the family's compensations compute with.
struct TavuHarvelRecord_t : TavuModelRecord_t {
    // The ratio of the board's two clocks; the time constants and
    // bandwidths derive from it.
    double clockRatio = 0.0;
    // The base b of each membrane-capacitance range (pF).
    std::vector<double> membraneCapacitanceBases;
};

// Where the blocks of a Harvel register map begin. Every model of the
// family writes the same fields in the same order of blocks (the reference
// model's map); a model states the first word of each block, and the family
// builds the map from it (TavuHarvelFamily::harvelRegisterMap). Per-channel
// blocks are laid out by one rule whatever the channel count: a switch bit
// array puts channel c at word W + c / 16, bit c % 16; a value block at word
// W + c; the compensation values two per word at bit 8 (c % 2); the
// Rs-correction bandwidths four per word at bit 4 (c % 4). Protocol item j
// occupies the 16 words from protocolItems + 16 j.
struct TavuHarvelMapWords_t {
    // ---- per-channel switches
    uint16_t digitalOffsetCompensation = 0;
    uint16_t stimulusOnOff = 0;
    uint16_t channelOnOff = 0;
    uint16_t calibResistor = 0;
    uint16_t vcCurrentReaderOnOff = 0;
    uint16_t ccVoltageReaderOnOff = 0;
    uint16_t vcSwitch = 0;
    uint16_t ccStimulusOnOff = 0;
    // ---- protocols: id, item count, sweep count and rest value, then the
    // items
    uint16_t protocolHeader = 0;
    uint16_t protocolItems = 0;
    // ---- one word per channel
    uint16_t holdTuner = 0;
    uint16_t halfTuner = 0;
    uint16_t calibShConductance = 0;
    uint16_t stimulusGain = 0;
    uint16_t stimulusOffset = 0;
    uint16_t readoutGain = 0;
    uint16_t readoutOffset = 0;
    // ---- compensations
    uint16_t pipetteCapEnable = 0;
    uint16_t pipetteCapValue = 0;
    uint16_t membraneCapEnable = 0;
    uint16_t membraneCapValue = 0;
    uint16_t membraneTauValue = 0;
    uint16_t membraneTauRange = 0;
    uint16_t rsCorrEnable = 0;
    uint16_t rsCorrValue = 0;
    uint16_t rsCorrBandwidth = 0;
    uint16_t rsPredEnable = 0;
    uint16_t rsPredGain = 0;
    uint16_t rsPredTau = 0;
    // ---- one word per channel
    uint16_t liquidJunction = 0;

    // The stimulus half: its per-channel values and the flag bit of each
    // protocol item (bit 1 of the item's last word).
    bool stimulusHalf = true;
    // The protocol reset, word 4 bit 14.
    bool protocolReset = false;

    // The same map with every block that begins at word `from` or later
    // lying `by` words lower.
    TavuHarvelMapWords_t loweredFrom(uint16_t from, uint16_t by) const;
};

// The reset sequence of the Harvel line, shared with the models that keep
// its timing without its compensations: waits bootWaitSeconds, pulses the
// firmware reset (set and cleared in two messages), waits 1 s, sets the
// hardware reset, waits 100 ms and clears it; every wait on the device
// clock. Success.
ErrorCodes_t runHarvelResetSequence(MessageDispatcher& device, int32_t bootWaitSeconds);

// The thresholds between consecutive capacitance ranges of a multi-range
// coder: halfway from the top of one range to the bottom of the next.
std::vector<double> midpointThresholds(const std::vector<RangedMeasurement_t>& ranges);

class TavuHarvelFamily : public TavuOpalKellyDevice {
public:
    ~TavuHarvelFamily() override;

    // The reader and stimulus switches (turnCcVoltageReaderOn and the
    // others), enableVcCompensations, enableCcCompensations and
    // setCompensationValues are the commands of TavuDevice, which take the
    // command lock and run this family's bodies (protected, below).

    // ---- compensations ---------------------------------------------------------

    // Switches one compensation of the listed channels (CompCfast,
    // CompCslowRs, CompRsCp and CompRsPg of the voltage-clamp group,
    // CompCcCfast of the current-clamp group): the flag, the channel's enable
    // bit and its channel model; switching the Rs correction re-encodes the
    // channel's liquid-junction voltage. ErrorFeatureNotImplemented for
    // another type or a model without its coders; ErrorCompensationNotAvailable,
    // changing nothing, while the group's compensations are off.
    ErrorCodes_t enableCompensation(std::vector<uint16_t> channelIndexes, CompensationTypes_t type,
        std::vector<bool> onValues, bool apply) override;
    // The Rs-correction bandwidth option of the listed channels; any other
    // type is ErrorFeatureNotImplemented.
    ErrorCodes_t setCompensationOptions(std::vector<uint16_t> channelIndexes,
        CompensationTypes_t type, std::vector<uint16_t> optionIdxs, bool apply) override;
    // The texts of the Rs-correction bandwidths; any other type is
    // ErrorFeatureNotImplemented.
    ErrorCodes_t getCompensationOptions(
        CompensationTypes_t type, std::vector<std::string>& options) override;
    // Per listed channel whether the compensation acts: its group's switch
    // and the channel's flag.
    ErrorCodes_t getCompensationEnables(std::vector<uint16_t> channelIndexes,
        CompensationTypes_t type, std::vector<bool>& onValues) override;
    // The descriptor of a user parameter, from the model's ranges (the whole
    // span of a list of ranges, with the first range's step); not a
    // channel's limits.
    ErrorCodes_t getCompensationControl(
        CompensationUserParams_t parameter, CompensationControl_t& control) override;

    // The user-domain values of channel channelIdx (11) as the device-domain
    // values (6). Empty for a channel without compensation coders or fewer
    // than 11 values.
    std::vector<double> compensationsToDevice(
        uint16_t channelIdx, std::vector<double> userDomainParams) override;
    // The device-domain values (6) of a channel back as user-domain values
    // (11, the unused ones 0). The pipette capacitance of the modality not in
    // force is not in the device values: it is taken from the fallbacks.
    // Empty for a channel without compensation coders or fewer than 6 values.
    std::vector<double> compensationsFromDevice(uint16_t channelIdx,
        std::vector<double> deviceDomainParams, double cpVcFallback, double cpCcFallback) override;
    // Recomputes the compensable limits and steps of the six parameters of
    // a channel from its device values (the membrane capacitance) and its
    // user values. The limits may cross; nothing clips them.
    // ErrorValueOutOfRange for a channel without descriptors.
    ErrorCodes_t updateCompensableRanges(uint16_t channelIdx,
        std::vector<double> deviceDomainParams, std::vector<double> userDomainParams) override;
    // The base capacitance (pF) of the membrane range that a membrane
    // capacitance falls in, given a channel's membrane-capacitance coder
    // configuration (its thresholds): 0 in current clamp, and in voltage
    // clamp while the membrane compensation is off.
    virtual double selectCslowRange(
        double membraneCapacitance, bool enabled, MultiRangeCoder::MultiRangeConfig_t config);

protected:
    explicit TavuHarvelFamily(std::string deviceId);

    // ---- command bodies, run with the command lock held -------------------------

    // Reader and stimulus switches. On: every channel's switch on (the
    // readers also set every channel's clamping modality), the gain and
    // offset calibration of that path encoded for the selected range and
    // queued; the readers also set the filter that follows the sampling
    // rate. Off: every channel's switch off, queued. The voltage-clamp
    // stimulus has no switch: on re-encodes and queues its calibration, off
    // does nothing. The results of the calls are not looked at; each
    // answers Success.
    ErrorCodes_t turnCcVoltageReaderOnHeld(bool on, bool apply) override;
    ErrorCodes_t turnVcCurrentReaderOnHeld(bool on, bool apply) override;
    ErrorCodes_t turnVcVoltageStimulusOnHeld(bool on, bool apply) override;
    ErrorCodes_t turnCcCurrentStimulusOnHeld(bool on, bool apply) override;
    // Switches a group on or off for the whole device: every channel's enable
    // bits of the group become (on and the channel's own flag), which the
    // flags keep, so that off and on again restores them. The voltage-clamp
    // group also re-encodes every liquid-junction voltage. Success.
    ErrorCodes_t enableVcCompensationsHeld(bool on, bool apply) override;
    ErrorCodes_t enableCcCompensationsHeld(bool on, bool apply) override;
    // Sets user value `parameter` of the listed channels (one value per
    // channel, each working on a copy of its channel's values taken before
    // the call), converts each channel's values to the device domain,
    // encodes those the parameter moves (the coders clamp and quantise them),
    // stores the user values read back from what was encoded and recomputes
    // the channel's compensable limits. Neither the range nor the limits
    // refuse a value; a parameter these models do not use encodes nothing.
    // ErrorValueOutOfRange for a parameter beyond the user values.
    ErrorCodes_t setCompensationValuesHeld(std::vector<uint16_t> channelIndexes,
        CompensationUserParams_t parameter, std::vector<double> values, bool apply) override;
    // The bodies of compensationsToDevice, compensationsFromDevice and
    // updateCompensableRanges, which take the command lock and run these.
    std::vector<double> compensationsToDeviceHeld(
        uint16_t channelIdx, const std::vector<double>& userDomainParams);
    std::vector<double> compensationsFromDeviceHeld(uint16_t channelIdx,
        const std::vector<double>& deviceDomainParams, double cpVcFallback, double cpCcFallback);
    ErrorCodes_t updateCompensableRangesHeld(uint16_t channelIdx,
        const std::vector<double>& deviceDomainParams, const std::vector<double>& userDomainParams);

    // runHarvelResetSequence with the model's boot wait.
    ErrorCodes_t runResetSequence() override;

    // The per-channel compensation state at construction, after the tables
    // and the register map: the descriptors of the six parameters, the
    // enable flags (all off), every channel's values from
    // defaultUserDomainParams, the bandwidth options and each channel's
    // compensable limits.
    void initialiseCompensationState();

    // Whether compensation `type` acts on a channel: its group's switch and
    // the channel's flag.
    bool compensationOn(uint16_t channelIdx, CompensationTypes_t type) const;

    // TavuOpalKellyDevice::applyModelRecord, then the family's two values.
    void applyModelRecord(const TavuHarvelRecord_t& record);

    // Whether the pipette capacitance rides on the membrane capacitance:
    // setting the membrane capacitance re-encodes the pipette field (whose
    // injection carries the membrane range's base), and with the pipette
    // compensation on the membrane capacitance may not pass the pipette's
    // room. True for the family; models whose pipette field stands alone
    // answer false.
    virtual bool pipetteFollowsMembrane() const { return true; }

    // The family's register map with its blocks at `words`, on the tables
    // the record filled.
    std::vector<CoderField_t> harvelRegisterMap(const TavuHarvelMapWords_t& words);

    // The ratio of the board's two clocks.
    double clockRatio = 0.0;
    // The base b of each membrane-capacitance range (pF).
    std::vector<double> membraneCapacitanceBases;

private:
    // What one compensation type switches.
    struct EnableTarget_t {
        std::vector<BoolCoder*>* coders = nullptr;
        bool groupOn = false;
        void (ChannelModel::*mirror)(bool) = nullptr;
    };
    // False for a type these models do not switch.
    bool enableTarget(CompensationTypes_t type, EnableTarget_t& target);
    // The configuration of a channel's membrane-capacitance coder (empty
    // when it has none).
    MultiRangeCoder::MultiRangeConfig_t membraneConfig(uint16_t channelIdx) const;
    // Whether the channel has the coders the conversions read.
    bool hasCompensationChannel(uint16_t channelIdx) const;
};

#endif

/*
 * Lets a test script what a device offers and then see what a panel asked of it. The feature
 * queries defined here answer from optional fields: an empty one gives ErrorFeatureNotImplemented,
 * a filled one is copied out with Success. The device setters go the other way: they write their
 * arguments to the log and return its result, without storing a value, so a later query does not
 * reflect them. State that a real setter would have changed is put in place beforehand through the
 * helper methods, which fill members inherited from the base classes and log nothing themselves.
 */
#ifndef TAVU_TESTS_SUPPORT_PANELDEVICE_H
#define TAVU_TESTS_SUPPORT_PANELDEVICE_H

// The call-logging device with what the per-channel panels use besides:
// per-channel values (holding, stimulus half, offsets, liquid junction),
// compensations, board voltages and the clamping modality, each setter
// logged; the feature lists, the calibration record, the compensation
// descriptors and the liquid-junction voltages come from what the test
// gives it.

#include "support/CallLoggingDevice.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

class PanelDevice : public CallLoggingDevice {
public:
    PanelDevice()
        : CallLoggingDevice("PANEL001")
    {
        offerClampingModalities({VoltageClamp, ZeroCurrentClamp, CurrentClamp, DynamicClamp});
    }

    void setModality(ClampingModality_t modality)
    {
        // The list repeats the constructor's, so a change of modality leaves the offer as it was;
        // a modality added in one place has to be added in the other. The enum value itself is
        // passed as a number, not a position looked up in the list.
        offerClampingModalities({VoltageClamp, ZeroCurrentClamp, CurrentClamp, DynamicClamp},
            static_cast<uint32_t>(modality));
    }

    // Feature lists; none: the device cannot give the list.
    std::optional<std::vector<RangedMeasurement_t>> holdingVoltageTuner;
    std::optional<std::vector<RangedMeasurement_t>> holdingCurrentTuner;
    std::optional<std::vector<RangedMeasurement_t>> voltageStimHalf;
    std::optional<std::vector<RangedMeasurement_t>> liquidJunctionFeatures;
    // Read by hasStimHalf alone. The ranges come from voltageStimHalf, so a test that offers the
    // feature in full sets both.
    bool stimHalf = false;
    std::optional<CalibrationParams_t> calibration;
    // Decides both whether gate voltages exist and which range they have, so the two answers
    // cannot disagree; sourceRange does the same for source voltages.
    std::optional<RangedMeasurement_t> gateRange;
    std::optional<RangedMeasurement_t> sourceRange;
    // Offered for CompRsCp only; other compensation types are refused even when this is set.
    std::optional<std::vector<std::string>> bandwidthOptions;

    // The number of boards the device reports, whatever its channels.
    void setBoardsCount(uint16_t boards) { totalBoardsNum = boards; }
    // The liquid-junction voltages the device holds, entry i for channel i.
    void setLiquidJunctionVoltages(std::vector<Measurement_t> voltages)
    {
        // The vector is replaced under ljMutex so that code holding the same mutex sees either the
        // old voltages or the new ones, not a half-moved vector.
        std::lock_guard<std::mutex> lock(ljMutex);
        selectedLiquidJunctionVector = std::move(voltages);
    }
    // Descriptors of a compensation parameter, the same for every channel.
    void describeCompensation(CompensationUserParams_t parameter, RangedMeasurement_t range,
        double value, std::size_t channels)
    {
        // Fields not assigned below keep what CompensationControl_t gives them by default. The
        // value is taken as it is, without a check against the range.
        CompensationControl_t control;
        control.implemented = true;
        control.compensableMin = range.min;
        control.compensableMax = range.max;
        control.step = range.step;
        control.prefix = range.prefix;
        control.unit = range.unit;
        control.value = value;
        // Replaces earlier descriptors of this parameter rather than adding to them: with channels
        // = 4 there are four equal copies afterwards, whatever was there before, and with 0 there
        // are none.
        compensationControls[parameter].assign(channels, control);
    }
    // The per-channel rows of compensation values the device holds.
    void setCompensationValueRows(std::vector<std::vector<double>> rows)
    {
        // Rows are taken over whole, with no check that their number or length fits the channels;
        // the caller supplies a matching shape.
        compValueMatrix = std::move(rows);
    }

    ErrorCodes_t getHoldingVoltageTunerFeatures(std::vector<RangedMeasurement_t>& ranges) override
    {
        return list(holdingVoltageTuner, ranges);
    }
    ErrorCodes_t getHoldingCurrentTunerFeatures(std::vector<RangedMeasurement_t>& ranges) override
    {
        return list(holdingCurrentTuner, ranges);
    }
    ErrorCodes_t getVoltageStimHalfFeatures(std::vector<RangedMeasurement_t>& ranges) override
    {
        return list(voltageStimHalf, ranges);
    }
    ErrorCodes_t getLiquidJunctionFeatures(std::vector<RangedMeasurement_t>& ranges) override
    {
        return list(liquidJunctionFeatures, ranges);
    }
    ErrorCodes_t hasStimHalf() override { return stimHalf ? Success : ErrorFeatureNotImplemented; }
    ErrorCodes_t getCalibParams(CalibrationParams_t& params) override
    {
        // On refusal params is left untouched, so a caller has to look at the returned code before
        // using it.
        if (!calibration) {
            return ErrorFeatureNotImplemented;
        }
        params = *calibration;
        return Success;
    }
    ErrorCodes_t hasGateVoltages() override
    {
        // Tests only that a range was given, not what it holds: a range from 0 to 0 still counts
        // as present.
        return gateRange ? Success : ErrorFeatureNotImplemented;
    }
    ErrorCodes_t hasSourceVoltages() override
    {
        return sourceRange ? Success : ErrorFeatureNotImplemented;
    }
    ErrorCodes_t getGateVoltagesFeatures(RangedMeasurement_t& range) override
    {
        return single(gateRange, range);
    }
    ErrorCodes_t getSourceVoltagesFeatures(RangedMeasurement_t& range) override
    {
        return single(sourceRange, range);
    }
    ErrorCodes_t getCompensationOptions(
        CompensationTypes_t type, std::vector<std::string>& options) override
    {
        if (type != CompRsCp || !bandwidthOptions) {
            return ErrorFeatureNotImplemented;
        }
        options = *bandwidthOptions;
        return Success;
    }
    ErrorCodes_t getCompensationFeatures(CompensationUserParams_t parameter,
        std::vector<RangedMeasurement_t>& perChannelRanges, double& value) override
    {
        // The one query in this class that is logged, so a test comparing the whole log has to
        // expect it among the setters' entries. The answer itself comes from the base class.
        log("getCompensationFeatures", static_cast<uint32_t>(parameter));
        return CallLoggingDevice::getCompensationFeatures(parameter, perChannelRanges, value);
    }

    ErrorCodes_t setHoldingVoltageTuner(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> voltages, bool apply) override
    {
        // Channels, values and the apply flag are all logged, so a test can tell a call that
        // applies at once from one that does not. The setters below follow the same pattern.
        return log("setHoldingVoltageTuner", channelIndexes, voltages, apply);
    }
    ErrorCodes_t setHoldingCurrentTuner(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> currents, bool apply) override
    {
        return log("setHoldingCurrentTuner", channelIndexes, currents, apply);
    }
    ErrorCodes_t setVoltageStimHalf(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> voltages, bool apply) override
    {
        return log("setVoltageStimHalf", channelIndexes, voltages, apply);
    }
    ErrorCodes_t setCurrentStimHalf(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> currents, bool apply) override
    {
        return log("setCurrentStimHalf", channelIndexes, currents, apply);
    }
    ErrorCodes_t setCalibCcVoltageOffset(std::vector<uint16_t> channelIndexes,
        std::vector<Measurement_t> offsets, bool apply) override
    {
        return log("setCalibCcVoltageOffset", channelIndexes, offsets, apply);
    }
    ErrorCodes_t turnDocOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        return log("turnDocOnOff", channelIndexes, onValues, apply);
    }
    ErrorCodes_t setGateVoltages(std::vector<uint16_t> boardIndexes,
        std::vector<Measurement_t> voltages, bool apply) override
    {
        // The indexes here count boards, not channels; the log entry does not mark the difference
        // beyond the method's name.
        return log("setGateVoltages", boardIndexes, voltages, apply);
    }
    ErrorCodes_t setSourceVoltages(std::vector<uint16_t> boardIndexes,
        std::vector<Measurement_t> voltages, bool apply) override
    {
        return log("setSourceVoltages", boardIndexes, voltages, apply);
    }
    ErrorCodes_t enableCompensation(std::vector<uint16_t> channelIndexes, CompensationTypes_t type,
        std::vector<bool> onValues, bool apply) override
    {
        // The enum is logged as its number, so an expected entry has to be built from the number
        // too, and changes if the enum is reordered.
        return log(
            "enableCompensation", channelIndexes, static_cast<uint32_t>(type), onValues, apply);
    }
    ErrorCodes_t setCompensationValues(std::vector<uint16_t> channelIndexes,
        CompensationUserParams_t parameter, std::vector<double> values, bool apply) override
    {
        return log("setCompensationValues", channelIndexes, static_cast<uint32_t>(parameter),
            values, apply);
    }
    ErrorCodes_t setCompensationOptions(std::vector<uint16_t> channelIndexes,
        CompensationTypes_t type, std::vector<uint16_t> optionIdxs, bool apply) override
    {
        return log("setCompensationOptions", channelIndexes, static_cast<uint32_t>(type),
            optionIdxs, apply);
    }
    // Logged without arguments, which lets a test check that it comes after the setters it belongs
    // to and how often it is called.
    ErrorCodes_t sendCommands() override { return log("sendCommands"); }

private:
    // Tells a missing feature from an empty one: an unset optional is refused and leaves out as it
    // was, while a set but empty vector succeeds and clears out.
    static ErrorCodes_t list(const std::optional<std::vector<RangedMeasurement_t>>& offered,
        std::vector<RangedMeasurement_t>& out)
    {
        if (!offered) {
            return ErrorFeatureNotImplemented;
        }
        out = *offered;
        return Success;
    }
    static ErrorCodes_t single(
        const std::optional<RangedMeasurement_t>& offered, RangedMeasurement_t& out)
    {
        // Same rule as list, for features described by one range for the whole device instead of a
        // vector.
        if (!offered) {
            return ErrorFeatureNotImplemented;
        }
        out = *offered;
        return Success;
    }
};

} // namespace tavu_test

#endif

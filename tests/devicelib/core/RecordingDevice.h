/*
 * Turns each setter call into one line of text such as "setSamplingRate(3,true)", so a test can
 * compare a whole sequence of calls with a list of strings. The overridden setters format list
 * arguments with text() and pass everything to record(), which appends the line to calls and
 * returns setterAnswer. Nothing is checked, stored in the base's selected values or sent on. The
 * list has no lock, so the calls and the reading of it belong on one thread.
 */
#ifndef TAVU_TESTS_DEVICELIB_CORE_RECORDINGDEVICE_H
#define TAVU_TESTS_DEVICELIB_CORE_RECORDINGDEVICE_H

// A device for tests of the common device machinery: it implements the pure
// operations as no-ops, records every setter that the base bodies call (name
// and arguments, in call order), and opens up the members the tests set and
// read.

#include "support/InertDevice.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

class RecordingDevice : public InertDevice {
public:
    // The default serial number lets tests that do not care about identity create a device without
    // arguments.
    explicit RecordingDevice(std::string id = "SERIAL-7")
        : InertDevice(std::move(id))
    { }
    // Releases the channel data here, so a test that had them created does not have to do it.
    ~RecordingDevice() override { destroyChannelData(); }

    // The setters the default configuration and the accessors use.
    ErrorCodes_t sendCommands() override { return record("sendCommands"); }
    // The index is a 32-bit value, unlike the 16-bit ones of the range and rate setters, and has
    // its own text() overload.
    ErrorCodes_t setClampingModalityByIndex(
        uint32_t idx, bool apply, bool stopProtocolFirst) override
    {
        return record("setClampingModalityByIndex", idx, apply, stopProtocolFirst);
    }
    // Lists are turned into text before record() sees them. Channels 0 and 1 with true and false
    // and apply set give "turnStimulusOnOff([0,1],[1,0],true)": booleans are 1 or 0 inside a list
    // but words on their own.
    ErrorCodes_t turnStimulusOnOff(
        std::vector<uint16_t> ch, std::vector<bool> on, bool apply) override
    {
        return record("turnStimulusOnOff", text(ch), text(on), apply);
    }
    ErrorCodes_t turnChannelsOnOff(
        std::vector<uint16_t> ch, std::vector<bool> on, bool apply) override
    {
        return record("turnChannelsOnOff", text(ch), text(on), apply);
    }
    // The value list keeps number, prefix and unit of each entry, so a test notices when a voltage
    // arrives with the right number in the wrong prefix.
    ErrorCodes_t setHoldingVoltageTuner(
        std::vector<uint16_t> ch, std::vector<Measurement_t> v, bool apply) override
    {
        return record("setHoldingVoltageTuner", text(ch), text(v), apply);
    }
    // The selectedLiquidJunctionVector opened up below is not changed by this call; a test that
    // needs a value there has to set it itself.
    ErrorCodes_t setLiquidJunctionVoltage(
        std::vector<uint16_t> ch, std::vector<Measurement_t> v, bool apply) override
    {
        return record("setLiquidJunctionVoltage", text(ch), text(v), apply);
    }
    // The index is recorded as given, even if it lies outside the list of sampling rates.
    ErrorCodes_t setSamplingRate(uint16_t idx, bool apply) override
    {
        return record("setSamplingRate", idx, apply);
    }
    ErrorCodes_t setVcCurrentRange(uint16_t idx, bool apply) override
    {
        return record("setVcCurrentRange", idx, apply);
    }
    ErrorCodes_t setVcVoltageRange(uint16_t idx, bool apply) override
    {
        return record("setVcVoltageRange", idx, apply);
    }
    ErrorCodes_t setVcVoltageFilter(uint16_t idx, bool apply) override
    {
        return record("setVcVoltageFilter", idx, apply);
    }
    // The first list is written like a channel list, so two entries 0 and 1 appear as "[0,1]".
    ErrorCodes_t setGateVoltages(
        std::vector<uint16_t> b, std::vector<Measurement_t> v, bool apply) override
    {
        return record("setGateVoltages", text(b), text(v), apply);
    }
    ErrorCodes_t setSourceVoltages(
        std::vector<uint16_t> b, std::vector<Measurement_t> v, bool apply) override
    {
        return record("setSourceVoltages", text(b), text(v), apply);
    }
    ErrorCodes_t turnLjcOnOff(std::vector<uint16_t> ch, std::vector<bool> on, bool apply) override
    {
        return record("turnLjcOnOff", text(ch), text(on), apply);
    }
    ErrorCodes_t turnCalibrationResistorsOnOff(
        std::vector<uint16_t> ch, std::vector<bool> on, bool apply) override
    {
        return record("turnCalibrationResistorsOnOff", text(ch), text(on), apply);
    }
    // The update setters carry no values, only the channels concerned, as in
    // "updateCalibVcCurrentGain([0,1],false)".
    ErrorCodes_t updateCalibVcCurrentGain(std::vector<uint16_t> ch, bool apply) override
    {
        return record("updateCalibVcCurrentGain", text(ch), apply);
    }
    ErrorCodes_t updateCalibVcCurrentOffset(std::vector<uint16_t> ch, bool apply) override
    {
        return record("updateCalibVcCurrentOffset", text(ch), apply);
    }
    ErrorCodes_t updateCalibShConductance(std::vector<uint16_t> ch, bool apply) override
    {
        return record("updateCalibShConductance", text(ch), apply);
    }
    ErrorCodes_t updateCalibVcVoltageGain(std::vector<uint16_t> ch, bool apply) override
    {
        return record("updateCalibVcVoltageGain", text(ch), apply);
    }
    ErrorCodes_t updateCalibVcVoltageOffset(std::vector<uint16_t> ch, bool apply) override
    {
        return record("updateCalibVcVoltageOffset", text(ch), apply);
    }
    // Leaves a "loadCalibration()" line that shows when loading was asked for relative to the
    // setters. The answer of record() is dropped because this operation returns nothing.
    void loadCalibration() override { record("loadCalibration"); }

    // What the answer of every recorded setter is.
    ErrorCodes_t setterAnswer = ErrorFeatureNotImplemented;
    // Lines are only ever appended by this class. A test that wants to look at a later phase alone
    // has to clear the list first.
    std::vector<std::string> calls;

    using MessageDispatcher::applyFilter;
    using MessageDispatcher::computeFilterCoefficients;
    using MessageDispatcher::createModels;

    using MessageDispatcher::allChannelIndexes;
    using MessageDispatcher::ccCurrentFilters;
    using MessageDispatcher::ccCurrentFiltersArray;
    using MessageDispatcher::ccCurrentRanges;
    using MessageDispatcher::ccCurrentRangesArray;
    using MessageDispatcher::ccLiquidJunctionOffsets;
    using MessageDispatcher::ccVoltageRanges;
    using MessageDispatcher::ccVoltageRangesArray;
    using MessageDispatcher::channelGrid;
    using MessageDispatcher::channelsPerBoard;
    using MessageDispatcher::clampingModalities;
    using MessageDispatcher::clampingModalitiesArray;
    using MessageDispatcher::compensationControls;
    using MessageDispatcher::compValueMatrix;
    using MessageDispatcher::currentChannelsNum;
    using MessageDispatcher::currentProtocolSinImplemented;
    using MessageDispatcher::currentProtocolStepImplemented;
    using MessageDispatcher::currentRange;
    using MessageDispatcher::currentResolution;
    using MessageDispatcher::customDoublesDefault;
    using MessageDispatcher::customDoublesNames;
    using MessageDispatcher::customDoublesNum;
    using MessageDispatcher::customDoublesRanges;
    using MessageDispatcher::customOptionsDefault;
    using MessageDispatcher::customOptionsDescriptions;
    using MessageDispatcher::customOptionsNames;
    using MessageDispatcher::customOptionsNum;
    using MessageDispatcher::dataFilter;
    using MessageDispatcher::defaultCcCurrentRangeIdx;
    using MessageDispatcher::defaultCcVoltageRangeIdx;
    using MessageDispatcher::defaultClampingModalityIdx;
    using MessageDispatcher::defaultLiquidJunctionRangeIdx;
    using MessageDispatcher::defaultSamplingRateIdx;
    using MessageDispatcher::defaultVcCurrentRangeIdx;
    using MessageDispatcher::defaultVcVoltageFilterIdx;
    using MessageDispatcher::defaultVcVoltageRangeIdx;
    using MessageDispatcher::downsamplingFlag;
    using MessageDispatcher::integrationStep;
    using MessageDispatcher::liquidJunctionRange;
    using MessageDispatcher::liquidJunctionRanges;
    using MessageDispatcher::liquidJunctionRangesArray;
    using MessageDispatcher::maxDownsamplingRatio;
    using MessageDispatcher::procedures;
    using MessageDispatcher::protocolFrequencyRange;
    using MessageDispatcher::protocolMaxItemsNum;
    using MessageDispatcher::protocolTimeRange;
    using MessageDispatcher::samplingRate;
    using MessageDispatcher::samplingRates;
    using MessageDispatcher::samplingRatesArray;
    using MessageDispatcher::selectedCcCurrentFilterIdx;
    using MessageDispatcher::selectedCcCurrentRangeIdx;
    using MessageDispatcher::selectedCcVoltageRangeIdx;
    using MessageDispatcher::selectedClampingModality;
    using MessageDispatcher::selectedClampingModalityIdx;
    using MessageDispatcher::selectedDownsamplingRatio;
    using MessageDispatcher::selectedGateVoltageVector;
    using MessageDispatcher::selectedLiquidJunctionVector;
    using MessageDispatcher::selectedSamplingRateIdx;
    using MessageDispatcher::selectedSourceVoltageVector;
    using MessageDispatcher::selectedVcCurrentRangeIdx;
    using MessageDispatcher::selectedVcVoltageFilterIdx;
    using MessageDispatcher::selectedVcVoltageRangeIdx;
    using MessageDispatcher::selectedVoltageHoldVector;
    using MessageDispatcher::totalBoardsNum;
    using MessageDispatcher::totalChannelsNum;
    using MessageDispatcher::vcCurrentRanges;
    using MessageDispatcher::vcCurrentRangesArray;
    using MessageDispatcher::vcCurrentRangesNum;
    using MessageDispatcher::vcVoltageFilters;
    using MessageDispatcher::vcVoltageFiltersArray;
    using MessageDispatcher::vcVoltageRanges;
    using MessageDispatcher::vcVoltageRangesArray;
    using MessageDispatcher::vcVoltageRangesNum;
    using MessageDispatcher::voltageChannelsNum;
    using MessageDispatcher::voltageProtocolRampImplemented;
    using MessageDispatcher::voltageRange;
    using MessageDispatcher::voltageResolution;

    // Sets the channel layout the way a model constructor does.
    void setLayout(uint16_t voltageChannels, uint16_t currentChannels, uint16_t boards)
    {
        // Sets only the counts; no per-channel data are created here.
        voltageChannelsNum = voltageChannels;
        currentChannelsNum = currentChannels;
        // The sum is computed as int and cut back to 16 bits, so both counts together must not
        // exceed 65535. Two voltage and two current channels give 4.
        totalChannelsNum = static_cast<uint16_t>(voltageChannels + currentChannels);
        totalBoardsNum = boards;
    }

private:
    // Booleans standing alone become words, which sets the apply flag apart from an index in the
    // recorded line.
    static std::string text(bool b) { return b ? "true" : "false"; }
    static std::string text(uint16_t v) { return std::to_string(v); }
    static std::string text(uint32_t v) { return std::to_string(v); }
    // Lists reach record() already formatted, and this overload passes them through unchanged.
    static std::string text(const std::string& s) { return s; }
    // Without this overload a string literal would be converted to bool rather than to
    // std::string, as the language prefers the built-in conversion, and would come out as "true".
    static std::string text(const char* s) { return s; }
    // Handles lists of any element type that item() accepts; an empty list gives "[]". Reading an
    // element of a constant vector of bool yields a plain bool, so the matching item() overload is
    // chosen there too.
    template <typename T> static std::string text(const std::vector<T>& v)
    {
        std::ostringstream out;
        out << '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            // The comma goes in front of each element but the first, so none is left over at the
            // end.
            out << (i ? "," : "") << item(v[i]);
        }
        out << ']';
        return out.str();
    }
    static std::string item(bool b) { return b ? "1" : "0"; }
    static std::string item(uint16_t v) { return std::to_string(v); }
    // The form is number, slash, prefix as a number, then the unit.
    static std::string item(const Measurement_t& m)
    {
        // The conversion cuts off the fraction towards zero: 12.7 is recorded as 12 and -0.5 as 0.
        // Tests should use whole numbers, since values that differ only after the decimal point
        // look the same.
        return std::to_string(static_cast<long long>(m.value)) + "/" + std::to_string(m.prefix)
            + m.unit;
    }

    // Each argument needs a type that text() accepts; measurements and lists of them have to be
    // formatted by the caller or be given as a vector.
    template <typename... Args> ErrorCodes_t record(const std::string& name, const Args&... args)
    {
        std::string line = name + "(";
        // The comma fold below handles the arguments from left to right, and this flag suppresses
        // the comma before the first. Arguments 3 and true give "3,true"; with no arguments the
        // fold does nothing and the line is just "name()".
        bool first = true;
        ((line += (first ? "" : ","), line += text(args), first = false), ...);
        // The line is stored whatever the answer is, so calls answered with an error appear in the
        // list as well.
        calls.push_back(line + ")");
        return setterAnswer;
    }
};

} // namespace tavu_test

#endif

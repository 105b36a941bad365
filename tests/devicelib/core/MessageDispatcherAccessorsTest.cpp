/*
 * Runs the read and write accessors of the device base class against a recording device whose
 * option lists, selections and channels are filled by hand. Two tables drive most of it. One calls
 * each list accessor on a device that offers the list and on one where it was emptied; the other
 * spoils an index or a list and expects an out-of-range answer. Outputs are loaded with marker
 * values first, so each check covers the returned code and also whether the output was written.
 * The remaining tests go through counts, modalities, boards, procedures, protocols, custom
 * controls and the channel and board models.
 */
#include "devicelib/core/BoardModel.h"
#include "devicelib/core/ChannelModel.h"

#include "devicelib/core/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

using tavu_test::RecordingDevice;

// Marker values for outputs that must stay untouched. Their unit text and equal ends occur in no
// range that the devices here offer, so a leftover marker cannot be taken for a real answer.
const RangedMeasurement_t SentinelRange(-1.0, -1.0, -1.0, PrefixFemto, "sentinel");
const Measurement_t Sentinel(-1.0, PrefixFemto, "sentinel");

// Compares all five fields, so an accessor that writes only a part of the output before it fails
// is noticed too.
bool isSentinel(const RangedMeasurement_t& r)
{
    return r.min == -1.0 && r.max == -1.0 && r.step == -1.0 && r.prefix == PrefixFemto
        && r.unit == "sentinel";
}

// Compares with exact equality and without converting prefixes, so 1 V and 1000 mV count as
// different. That suits accessors that should hand out the stored value as it is, and it would not
// suit computed values.
bool sameRange(const RangedMeasurement_t& a, const RangedMeasurement_t& b)
{
    return a.min == b.min && a.max == b.max && a.step == b.step && a.prefix == b.prefix
        && a.unit == b.unit;
}

// Follows the same rule as sameRange(): prefix and unit have to agree as well as the number.
bool sameMeasurement(const Measurement_t& a, const Measurement_t& b)
{
    return a.value == b.value && a.prefix == b.prefix && a.unit == b.unit;
}

// A 4-channel device with two of everything, the second entry selected.
struct OfferingDevice : RecordingDevice {
    OfferingDevice()
    {
        // Four voltage and four current channels on two boards make two channels per board. The
        // bad-index cases rely on this: channel 4, board 2 and row 2 are each the first index past
        // the end.
        setLayout(4, 4, 2);
        clampingModalities.assign({VoltageClamp, CurrentClamp});
        clampingModalities.select(1);
        // The active modality is stored apart from the list's own selection, so both are set to
        // CurrentClamp here to agree with each other.
        selectedClampingModality = CurrentClamp;
        // The largest range comes last and the selected one is second, so the test of the maximum
        // can tell the largest from the selected and from the first.
        vcCurrentRanges.assign({range(200, PrefixPico, "A"), range(2, PrefixNano, "A"),
            range(20, PrefixNano, "A"), range(200, PrefixNano, "A")});
        vcCurrentRanges.select(1);
        // The default index 2 differs from the selected index 1 on purpose of the checks below: an
        // accessor that answers one in place of the other fails.
        vcCurrentRanges.setDefaultIdx(2);
        vcVoltageRanges.assign({range(500, PrefixMilli, "V"), range(1, PrefixNone, "V")});
        vcVoltageRanges.select(1);
        vcVoltageRanges.setDefaultIdx(1);
        ccCurrentRanges.assign({range(10, PrefixNano, "A"), range(100, PrefixNano, "A")});
        ccCurrentRanges.select(1);
        // Here too default and selection differ, 0 against 1; for the two voltage lists both are
        // 1.
        ccCurrentRanges.setDefaultIdx(0);
        ccVoltageRanges.assign({range(700, PrefixMilli, "V"), range(2, PrefixNone, "V")});
        ccVoltageRanges.select(1);
        ccVoltageRanges.setDefaultIdx(1);
        vcVoltageFilters.assign(
            {Measurement_t(1, PrefixKilo, "Hz"), Measurement_t(10, PrefixKilo, "Hz")});
        vcVoltageFilters.select(1);
        ccCurrentFilters.assign(
            {Measurement_t(3, PrefixKilo, "Hz"), Measurement_t(30, PrefixKilo, "Hz")});
        ccCurrentFilters.select(1);
        samplingRates.assign(
            {Measurement_t(5, PrefixKilo, "Hz"), Measurement_t(20, PrefixKilo, "Hz")});
        samplingRates.select(1);
        // Two rows, so that a copy can be told from the one-element output that vectorAccessor()
        // starts with.
        compValueMatrix = {{1.0, 2.0}, {3.0, 4.0}};
        // Builds the channel and board models that the row, board and big-plot cases read. It
        // comes after the layout, which says how many there are; some cases take the models away
        // again with destroyChannelData().
        createChannelData();
    }

    // Makes a symmetric range with a thousandth of the maximum as its step: a maximum of 200 with
    // the pico prefix gives -200 to 200 pA in steps of 0.2 pA.
    static RangedMeasurement_t range(double max, int32_t prefix, const char* unit)
    {
        return RangedMeasurement_t(-max, max, max / 1000.0, prefix, unit);
    }
};

// One accessor over one option list: what it answers on a device that
// offers the list, and on one whose list is empty (the output must stay).
struct ListAccessorCase {
    // Also becomes the name of the generated test without any change, so it may hold only letters,
    // digits and underscores.
    const char* name;
    // Calls the accessor; answers its result and whether the output holds
    // the device's value (or is untouched, with checkUntouched).
    std::function<ErrorCodes_t(RecordingDevice&, bool& outputAsExpected)> call;
    // Empties the list the accessor reads.
    std::function<void(RecordingDevice&)> empty;
};

// Builds the check for accessors that copy out a whole vector. It compares sizes only: the output
// starts with one element, must still have one when the list is empty, and must otherwise match
// the list. A list of exactly one entry would make the two outcomes look alike, so the offering
// device has two in each of them.
template <typename T, typename Member>
std::function<ErrorCodes_t(RecordingDevice&, bool&)> vectorAccessor(
    ErrorCodes_t (MessageDispatcher::*accessor)(std::vector<T>&), Member member)
{
    // Captures by value because the lambda is stored in a table and outlives this call. The
    // pointers to members are small and bind to whichever device is passed in later.
    return [=](RecordingDevice& d, bool& ok) {
        std::vector<T> out(1);
        const ErrorCodes_t result = (d.*accessor)(out);
        // std::invoke() accepts a pointer to a data member as well as one to a member function, so
        // the same template serves both kinds of source.
        ok = std::invoke(member, d).empty() ? out.size() == 1
                                            : out.size() == std::invoke(member, d).size();
        return result;
    };
}

// Builds the check for accessors that answer a list of ranges together with its default index.
// With a list present, the size, the last entry and the index all have to match; with none, both
// outputs must keep their markers.
template <typename Member, typename Default>
std::function<ErrorCodes_t(RecordingDevice&, bool&)> rangesAccessor(
    ErrorCodes_t (MessageDispatcher::*accessor)(std::vector<RangedMeasurement_t>&, uint16_t&),
    Member member, Default defaultIdx)
{
    return [=](RecordingDevice& d, bool& ok) {
        std::vector<RangedMeasurement_t> out{SentinelRange};
        // 0xABCD lies far beyond any list here, so it cannot be mistaken for an index that was
        // written.
        uint16_t idx = 0xABCD;
        const ErrorCodes_t result = (d.*accessor)(out, idx);
        if (std::invoke(member, d).empty()) {
            ok = out.size() == 1 && isSentinel(out[0]) && idx == 0xABCD;
        } else {
            // Comparing the last entry besides the size catches a vector that was resized but not
            // filled.
            ok = out.size() == std::invoke(member, d).size()
                && sameRange(out.back(), std::invoke(member, d).back())
                && idx == std::invoke(defaultIdx, d);
        }
        return result;
    };
}

// Builds the check for accessors that answer the selected range. The expected value is looked up
// in the device's own list by its selected index, so the check follows the device's setup and
// needs no numbers of its own.
template <typename Member, typename Selected>
std::function<ErrorCodes_t(RecordingDevice&, bool&)> selectedRangeAccessor(
    ErrorCodes_t (MessageDispatcher::*accessor)(RangedMeasurement_t&), Member member,
    Selected selected)
{
    return [=](RecordingDevice& d, bool& ok) {
        RangedMeasurement_t out = SentinelRange;
        const ErrorCodes_t result = (d.*accessor)(out);
        ok = std::invoke(member, d).empty()
            ? isSentinel(out)
            : sameRange(out, std::invoke(member, d)[std::invoke(selected, d)]);
        return result;
    };
}

// Builds the check for accessors that answer a selected index. The list is passed along only to
// decide whether the feature exists; an index without a list must not be handed out.
template <typename Member, typename Selected>
std::function<ErrorCodes_t(RecordingDevice&, bool&)> indexAccessor(
    ErrorCodes_t (MessageDispatcher::*accessor)(uint32_t&), Member member, Selected selected)
{
    return [=](RecordingDevice& d, bool& ok) {
        uint32_t out = 0xABCD;
        const ErrorCodes_t result = (d.*accessor)(out);
        ok = std::invoke(member, d).empty() ? out == 0xABCD : out == std::invoke(selected, d);
        return result;
    };
}

// Builds the check for accessors that take the index from the caller. It always asks for entry 1,
// so each list used with it needs at least two entries.
template <typename Member>
std::function<ErrorCodes_t(RecordingDevice&, bool&)> rangeAtAccessor(
    ErrorCodes_t (MessageDispatcher::*accessor)(uint16_t, RangedMeasurement_t&), Member member)
{
    return [=](RecordingDevice& d, bool& ok) {
        RangedMeasurement_t out = SentinelRange;
        const ErrorCodes_t result = (d.*accessor)(1, out);
        ok = std::invoke(member, d).empty() ? isSentinel(out)
                                            : sameRange(out, std::invoke(member, d)[1]);
        return result;
    };
}

// Empties an option list by assigning nothing to it. The parameter can name the base class
// although the table writes RecordingDevice, because a pointer to an inherited member has the type
// of the class that declares it.
template <typename T>
std::function<void(RecordingDevice&)> clear(OptionList<T> MessageDispatcher::*list)
{
    return [=](RecordingDevice& d) { (d.*list).assign({}); };
}

// The counterpart for members that are plain vectors, such as compValueMatrix. The type of the
// member pointer selects between the two overloads.
template <typename T>
std::function<void(RecordingDevice&)> clear(std::vector<T> MessageDispatcher::*member)
{
    return [=](RecordingDevice& d) { std::invoke(member, d).clear(); };
}

// One row for each accessor: its name, the check and the list to empty. The list that the check
// reads and the list that is cleared have to belong together; otherwise the second half of the
// test would still find the feature present.
const ListAccessorCase ListAccessorCases[] = {
    {"getClampingModalities",
        vectorAccessor(
            &MessageDispatcher::getClampingModalities, &RecordingDevice::clampingModalitiesArray),
        clear(&RecordingDevice::clampingModalities)},
    {"getClampingModalityIdx",
        indexAccessor(&MessageDispatcher::getClampingModalityIdx,
            &RecordingDevice::clampingModalitiesArray,
            &RecordingDevice::selectedClampingModalityIdx),
        clear(&RecordingDevice::clampingModalities)},
    {"getVCCurrentRanges",
        rangesAccessor(&MessageDispatcher::getVCCurrentRanges,
            &RecordingDevice::vcCurrentRangesArray, &RecordingDevice::defaultVcCurrentRangeIdx),
        clear(&RecordingDevice::vcCurrentRanges)},
    {"getVCCurrentRange",
        selectedRangeAccessor(&MessageDispatcher::getVCCurrentRange,
            &RecordingDevice::vcCurrentRangesArray, &RecordingDevice::selectedVcCurrentRangeIdx),
        clear(&RecordingDevice::vcCurrentRanges)},
    {"getVCCurrentRangeIdx",
        indexAccessor(&MessageDispatcher::getVCCurrentRangeIdx,
            &RecordingDevice::vcCurrentRangesArray, &RecordingDevice::selectedVcCurrentRangeIdx),
        clear(&RecordingDevice::vcCurrentRanges)},
    {"getVCVoltageRanges",
        rangesAccessor(&MessageDispatcher::getVCVoltageRanges,
            &RecordingDevice::vcVoltageRangesArray, &RecordingDevice::defaultVcVoltageRangeIdx),
        clear(&RecordingDevice::vcVoltageRanges)},
    {"getVCVoltageRange",
        selectedRangeAccessor(&MessageDispatcher::getVCVoltageRange,
            &RecordingDevice::vcVoltageRangesArray, &RecordingDevice::selectedVcVoltageRangeIdx),
        clear(&RecordingDevice::vcVoltageRanges)},
    {"getVCVoltageRangeIdx",
        indexAccessor(&MessageDispatcher::getVCVoltageRangeIdx,
            &RecordingDevice::vcVoltageRangesArray, &RecordingDevice::selectedVcVoltageRangeIdx),
        clear(&RecordingDevice::vcVoltageRanges)},
    {"getVCVoltageRangeAt",
        rangeAtAccessor(
            &MessageDispatcher::getVCVoltageRangeAt, &RecordingDevice::vcVoltageRangesArray),
        clear(&RecordingDevice::vcVoltageRanges)},
    {"getCCCurrentRanges",
        rangesAccessor(&MessageDispatcher::getCCCurrentRanges,
            &RecordingDevice::ccCurrentRangesArray, &RecordingDevice::defaultCcCurrentRangeIdx),
        clear(&RecordingDevice::ccCurrentRanges)},
    {"getCCCurrentRange",
        selectedRangeAccessor(&MessageDispatcher::getCCCurrentRange,
            &RecordingDevice::ccCurrentRangesArray, &RecordingDevice::selectedCcCurrentRangeIdx),
        clear(&RecordingDevice::ccCurrentRanges)},
    {"getCCCurrentRangeIdx",
        indexAccessor(&MessageDispatcher::getCCCurrentRangeIdx,
            &RecordingDevice::ccCurrentRangesArray, &RecordingDevice::selectedCcCurrentRangeIdx),
        clear(&RecordingDevice::ccCurrentRanges)},
    {"getCCCurrentRangeAt",
        rangeAtAccessor(
            &MessageDispatcher::getCCCurrentRangeAt, &RecordingDevice::ccCurrentRangesArray),
        clear(&RecordingDevice::ccCurrentRanges)},
    {"getCCVoltageRanges",
        rangesAccessor(&MessageDispatcher::getCCVoltageRanges,
            &RecordingDevice::ccVoltageRangesArray, &RecordingDevice::defaultCcVoltageRangeIdx),
        clear(&RecordingDevice::ccVoltageRanges)},
    {"getCCVoltageRange",
        selectedRangeAccessor(&MessageDispatcher::getCCVoltageRange,
            &RecordingDevice::ccVoltageRangesArray, &RecordingDevice::selectedCcVoltageRangeIdx),
        clear(&RecordingDevice::ccVoltageRanges)},
    {"getCCVoltageRangeIdx",
        indexAccessor(&MessageDispatcher::getCCVoltageRangeIdx,
            &RecordingDevice::ccVoltageRangesArray, &RecordingDevice::selectedCcVoltageRangeIdx),
        clear(&RecordingDevice::ccVoltageRanges)},
    {"getVoltageStimulusFilters",
        vectorAccessor(
            &MessageDispatcher::getVoltageStimulusFilters, &RecordingDevice::vcVoltageFiltersArray),
        clear(&RecordingDevice::vcVoltageFilters)},
    {"getVoltageStimulusFilterIdx",
        indexAccessor(&MessageDispatcher::getVoltageStimulusFilterIdx,
            &RecordingDevice::vcVoltageFiltersArray, &RecordingDevice::selectedVcVoltageFilterIdx),
        clear(&RecordingDevice::vcVoltageFilters)},
    {"getCurrentStimulusFilters",
        vectorAccessor(
            &MessageDispatcher::getCurrentStimulusFilters, &RecordingDevice::ccCurrentFiltersArray),
        clear(&RecordingDevice::ccCurrentFilters)},
    {"getCurrentStimulusFilterIdx",
        indexAccessor(&MessageDispatcher::getCurrentStimulusFilterIdx,
            &RecordingDevice::ccCurrentFiltersArray, &RecordingDevice::selectedCcCurrentFilterIdx),
        clear(&RecordingDevice::ccCurrentFilters)},
    {"getSamplingRates",
        vectorAccessor(&MessageDispatcher::getSamplingRates, &RecordingDevice::samplingRatesArray),
        clear(&RecordingDevice::samplingRates)},
    {"getCompValueMatrix",
        vectorAccessor(&MessageDispatcher::getCompValueMatrix, &RecordingDevice::compValueMatrix),
        clear(&RecordingDevice::compValueMatrix)},
};

class ListAccessors : public ::testing::TestWithParam<ListAccessorCase> { };

// Calls the accessor on two fresh devices, one as built and one with its list emptied. An empty
// list means that the device lacks the feature, which has to give ErrorFeatureNotImplemented and
// not an empty result with Success.
TEST_P(ListAccessors, CopyTheListOrReportTheMissingFeature)
{
    const ListAccessorCase& c = GetParam();
    OfferingDevice offering;
    bool ok = false;
    EXPECT_EQ(c.call(offering, ok), Success);
    EXPECT_TRUE(ok) << "the output holds the device's value";

    OfferingDevice lacking;
    c.empty(lacking);
    // Cleared again so that the true from the first call cannot carry over into the second check.
    ok = false;
    EXPECT_EQ(c.call(lacking, ok), ErrorFeatureNotImplemented);
    EXPECT_TRUE(ok) << "the output is left as it was";
}

INSTANTIATE_TEST_SUITE_P(Accessors, ListAccessors, ::testing::ValuesIn(ListAccessorCases),
    [](const ::testing::TestParamInfo<ListAccessorCase>& info) { return info.param.name; });

// Indexes beyond their lists (which the device itself or the caller got
// wrong) answer ErrorValueOutOfRange and leave the output alone.
struct BadIndexCase {
    // Free text here, unlike the names of the list table; it is turned into a valid test name
    // where the suite is instantiated.
    const char* name;
    // Puts the device into the bad state before the call. Cases in which the caller's argument is
    // the bad part leave it empty.
    std::function<void(OfferingDevice&)> breakIt;
    // Makes the call and answers its code. Checks on the outputs sit inside, because they differ
    // from case to case.
    std::function<ErrorCodes_t(OfferingDevice&)> call;
};

// Two kinds of fault are covered: a wrong argument from the caller, and a selection or list inside
// the device that does not fit. Both have to be caught before anything is read or changed.
const BadIndexCase BadIndexCases[] = {
    {"getVCVoltageRangeAt past the list", [](OfferingDevice&) {},
        [](OfferingDevice& d) {
            RangedMeasurement_t out = SentinelRange;
            // The list has entries 0 and 1, so 2 is the first index past the end.
            const ErrorCodes_t r = d.getVCVoltageRangeAt(2, out);
            EXPECT_TRUE(isSentinel(out));
            return r;
        }},
    {"getCCCurrentRangeAt past the list", [](OfferingDevice&) {},
        [](OfferingDevice& d) {
            RangedMeasurement_t out = SentinelRange;
            // Tries the largest value the 16-bit index can hold.
            const ErrorCodes_t r = d.getCCCurrentRangeAt(0xFFFF, out);
            EXPECT_TRUE(isSentinel(out));
            return r;
        }},
    {"getVCCurrentRange with a selection past the list",
        [](OfferingDevice& d) { d.vcCurrentRanges.select(4); },
        [](OfferingDevice& d) {
            RangedMeasurement_t out = SentinelRange;
            // Entries 0 to 3 exist, and the selection was moved to 4 beforehand. The accessor
            // therefore has to check the stored selection too and not trust that it fits the list.
            const ErrorCodes_t r = d.getVCCurrentRange(out);
            EXPECT_TRUE(isSentinel(out));
            return r;
        }},
    {"getSamplingRate with a selection past the list",
        [](OfferingDevice& d) { d.samplingRates.select(2); },
        [](OfferingDevice& d) {
            Measurement_t out = Sentinel;
            const ErrorCodes_t r = d.getSamplingRate(out);
            EXPECT_TRUE(sameMeasurement(out, Sentinel));
            return r;
        }},
    {"getBoardChannels past the boards", [](OfferingDevice&) {},
        [](OfferingDevice& d) {
            std::vector<ChannelModel*> out(3, nullptr);
            // Starts with three entries, because this accessor empties its output even when it
            // fails. getRowChannels() below behaves differently and leaves the output as it was.
            const ErrorCodes_t r = d.getBoardChannels(2, out);
            EXPECT_TRUE(out.empty()) << "a bad board gives an empty list";
            return r;
        }},
    {"getBoardChannels before the channel data exist",
        [](OfferingDevice& d) { d.destroyChannelData(); },
        [](OfferingDevice& d) {
            std::vector<ChannelModel*> out;
            return d.getBoardChannels(0, out);
        }},
    {"getRowChannels past the channels per board", [](OfferingDevice&) {},
        [](OfferingDevice& d) {
            std::vector<ChannelModel*> out(1, nullptr);
            // Each board has two channels, rows 0 and 1, so row 2 exists on none. The one entry
            // already present has to survive, since this accessor appends.
            const ErrorCodes_t r = d.getRowChannels(2, out);
            EXPECT_EQ(out.size(), 1u);
            return r;
        }},
    {"setChannelSelected past the channels", [](OfferingDevice&) {},
        [](OfferingDevice& d) { return d.setChannelSelected(4, true); }},
    {"setChannelsInBigPlot with one bad index", [](OfferingDevice&) {},
        [](OfferingDevice& d) {
            // Channel 1 is valid and comes before the bad channel 4. It may not be changed, so all
            // indexes have to be checked before the first flag is set.
            const ErrorCodes_t r = d.setChannelsInBigPlot({1, 4}, {true, true});
            EXPECT_FALSE(d.channelGrid.channelModels()[1]->isInBigPlot()) << "nothing changes";
            return r;
        }},
    {"setChannelsInBigPlot with fewer values than channels", [](OfferingDevice&) {},
        [](OfferingDevice& d) {
            // Two channels with a single value would leave channel 1 without one. The call is
            // refused as a whole, and channel 0, which does have a value, stays as it was.
            const ErrorCodes_t r = d.setChannelsInBigPlot({0, 1}, {true});
            EXPECT_FALSE(d.channelGrid.channelModels()[0]->isInBigPlot());
            return r;
        }},
    {"setChannelsInBigPlot before the channel data exist",
        [](OfferingDevice& d) { d.destroyChannelData(); },
        [](OfferingDevice& d) { return d.setChannelsInBigPlot({0}, {true}); }},
    {"getOffsetRecalibStatuses without channels", [](OfferingDevice&) {},
        [](OfferingDevice& d) {
            std::vector<ProcedureStatus_t> out(2, ProcedureReset);
            // An empty request is an error for the status accessors, and the two old entries stay.
            // setChannelsInBigPlot() differs: it accepts an empty list with Success.
            const ErrorCodes_t r = d.getOffsetRecalibStatuses({}, out);
            EXPECT_EQ(out, std::vector<ProcedureStatus_t>(2, ProcedureReset));
            return r;
        }},
    {"getLiquidJunctionStatuses without channels", [](OfferingDevice&) {},
        [](OfferingDevice& d) {
            std::vector<ProcedureStatus_t> out;
            return d.getLiquidJunctionStatuses({}, out);
        }},
    {"getLiquidJunctionStatuses past the channels", [](OfferingDevice&) {},
        [](OfferingDevice& d) {
            std::vector<ProcedureStatus_t> out;
            // The bad channel 4 stands between two good ones. The output has to stay empty, so no
            // result for channel 0 may be left behind.
            const ErrorCodes_t r = d.getLiquidJunctionStatuses({0, 4, 1}, out);
            EXPECT_TRUE(out.empty());
            return r;
        }},
    {"getLiquidJunctionVoltages past the channels", [](OfferingDevice&) {},
        [](OfferingDevice& d) {
            std::vector<Measurement_t> out;
            return d.getLiquidJunctionVoltages({5}, out);
        }},
    {"getLiquidJunctionVoltages past a list shorter than the channels",
        [](OfferingDevice& d) { d.selectedLiquidJunctionVector.resize(2); },
        [](OfferingDevice& d) {
            std::vector<Measurement_t> out;
            // Channel 3 exists on the device, but the list of voltages was cut to two entries. The
            // length of that list has to be checked and not only the number of channels.
            return d.getLiquidJunctionVoltages({3}, out);
        }},
    {"setClampingModality to a modality not offered", [](OfferingDevice&) {},
        [](OfferingDevice& d) {
            // The device offers voltage and current clamp only. The call has to fail before any
            // command is recorded.
            const ErrorCodes_t r = d.setClampingModality(DynamicClamp, true, false);
            EXPECT_TRUE(d.calls.empty()) << "nothing is sent";
            return r;
        }},
};

class BadIndexes : public ::testing::TestWithParam<BadIndexCase> { };

// The order matters: the device is spoiled first, then the recorded calls are forgotten, and only
// then the accessor runs. Cases that check for an empty record thus see only what the accessor
// itself sent.
TEST_P(BadIndexes, AnswerValueOutOfRange)
{
    const BadIndexCase& c = GetParam();
    OfferingDevice device;
    c.breakIt(device);
    device.calls.clear();
    EXPECT_EQ(c.call(device), ErrorValueOutOfRange);
}

INSTANTIATE_TEST_SUITE_P(Accessors, BadIndexes, ::testing::ValuesIn(BadIndexCases),
    [](const ::testing::TestParamInfo<BadIndexCase>& info) {
        // GoogleTest takes only letters, digits and underscores in names, so each other character
        // becomes an underscore: "getBoardChannels past the boards" turns into
        // getBoardChannels_past_the_boards. Two descriptions that differ only in such characters
        // would collide.
        std::string name;
        for (const char* p = info.param.name; *p; ++p) {
            // The cast is needed because isalnum() is undefined for negative values, which a plain
            // char can hold.
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

// Reads the simple values one after another, with stored values that differ between neighbouring
// accessors, so that an accessor reading the wrong field is noticed.
TEST(Accessors, CountsIdentityAndDataRanges)
{
    OfferingDevice device;
    uint32_t voltage = 0;
    uint32_t current = 0;
    EXPECT_EQ(device.getChannelsNumber(voltage, current), Success);
    EXPECT_EQ(voltage, 4u);
    EXPECT_EQ(current, 4u);
    uint32_t boards = 0;
    EXPECT_EQ(device.getBoardsNumber(boards), Success);
    EXPECT_EQ(boards, 2u);

    std::string id;
    EXPECT_EQ(device.getDeviceId(id), Success);
    EXPECT_EQ(id, "SERIAL-7");
    EXPECT_EQ(device.getDeviceName(), "undefined");

    // The two ranges differ in maximum, step, prefix and unit, so voltage and current cannot be
    // exchanged unseen.
    device.voltageRange = RangedMeasurement_t(-1, 1, 0.001, PrefixNone, "V");
    device.currentRange = RangedMeasurement_t(-2, 2, 0.002, PrefixNano, "A");
    RangedMeasurement_t out;
    EXPECT_EQ(device.getVoltageRange(out), Success);
    EXPECT_TRUE(sameRange(out, device.voltageRange));
    EXPECT_EQ(device.getCurrentRange(out), Success);
    EXPECT_TRUE(sameRange(out, device.currentRange));

    // Time and frequency ranges reuse the same output variable. Since they differ from each other
    // and from the ranges before, a call that writes nothing fails its comparison.
    device.protocolTimeRange = RangedMeasurement_t(-10, 10, 0.1, PrefixMilli, "s");
    device.protocolFrequencyRange = RangedMeasurement_t(0, 5, 0.5, PrefixKilo, "Hz");
    EXPECT_EQ(device.getProtocolTimeRange(out), Success);
    EXPECT_TRUE(sameRange(out, device.protocolTimeRange));
    EXPECT_EQ(device.getProtocolFrequencyRange(out), Success);
    EXPECT_TRUE(sameRange(out, device.protocolFrequencyRange));

    Measurement_t rate;
    EXPECT_EQ(device.getSamplingRate(rate), Success);
    // The second sampling rate is selected, so both the value of 20 kHz and the index 1 follow
    // from the same selection.
    EXPECT_TRUE(sameMeasurement(rate, Measurement_t(20, PrefixKilo, "Hz")));
    uint32_t rateIdx = 0;
    EXPECT_EQ(device.getSamplingRateIdx(rateIdx), Success);
    EXPECT_EQ(rateIdx, 1u);

    uint32_t ratio = 0;
    // The selected ratio and the largest one go into the same variable in turn, so 1000 after 7
    // shows that the second call wrote it.
    device.selectedDownsamplingRatio = 7;
    EXPECT_EQ(device.getDownsamplingRatio(ratio), Success);
    EXPECT_EQ(ratio, 7u);
    EXPECT_EQ(device.getMaxDownsamplingRatio(ratio), Success);
    EXPECT_EQ(ratio, 1000u);

    // Empty sampling-rate list: no rate.
    device.samplingRates.assign({});
    // Put back to the marker, because the variable still holds the 20 kHz read earlier.
    rate = Sentinel;
    EXPECT_EQ(device.getSamplingRate(rate), ErrorFeatureNotImplemented);
    EXPECT_TRUE(sameMeasurement(rate, Sentinel));
}

TEST(Accessors, MaxVCCurrentRange)
{
    OfferingDevice device;
    RangedMeasurement_t range;
    uint32_t idx = 99;
    // Ranges are compared by their maximum in base units: 200 pA, 2 nA, 20 nA and 200 nA, so entry
    // 3 wins. Comparing the bare numbers would give a tie between the first and the last.
    ASSERT_EQ(device.getMaxVCCurrentRange(range, idx), Success);
    EXPECT_EQ(idx, 3u);
    EXPECT_DOUBLE_EQ(range.max, 200.0);
    EXPECT_EQ(range.prefix, PrefixNano);

    // Maxima compared across prefixes; the first of equal ones wins.
    device.vcCurrentRanges.assign({RangedMeasurement_t(-1, 1, 1, PrefixMicro, "A"),
        RangedMeasurement_t(-1000, 1000, 1, PrefixNano, "A"),
        RangedMeasurement_t(-900, 900, 1, PrefixNano, "A")});
    // 1 uA and 1000 nA are the same current, and the earlier entry is kept. The bare number 1000
    // would have made entry 1 the winner.
    ASSERT_EQ(device.getMaxVCCurrentRange(range, idx), Success);
    EXPECT_EQ(idx, 0u);

    device.vcCurrentRanges.assign({});
    idx = 99;
    EXPECT_EQ(device.getMaxVCCurrentRange(range, idx), ErrorFeatureNotImplemented);
    // Without any ranges there is no index to answer, so the 99 has to stay.
    EXPECT_EQ(idx, 99u);
}

TEST(Accessors, ClampingModality)
{
    OfferingDevice device;
    // Drops whatever setting up the device recorded, so that the empty record further down speaks
    // of the setter alone.
    device.calls.clear();
    ClampingModality_t modality = DynamicClamp;
    EXPECT_EQ(device.getClampingModality(modality), Success);
    EXPECT_EQ(modality, CurrentClamp);

    // The active modality: nothing is sent.
    EXPECT_EQ(device.setClampingModality(CurrentClamp, true, true), Success);
    EXPECT_TRUE(device.calls.empty());
    // Another offered one goes through its index.
    device.setterAnswer = WarningValueClipped;
    // The setter's own answer has to come back unchanged, warnings included, so the prepared
    // answer is one that a fixed Success could not match.
    EXPECT_EQ(device.setClampingModality(VoltageClamp, true, true), WarningValueClipped);
    // VoltageClamp is the first entry of the list and so becomes index 0, and both flags are
    // passed on.
    EXPECT_EQ(device.calls, std::vector<std::string>{"setClampingModalityByIndex(0,true,true)"});

    // A device without modalities.
    RecordingDevice none;
    modality = VoltageClamp;
    EXPECT_EQ(none.getClampingModality(modality), ErrorFeatureNotImplemented);
    // Unlike the list accessors, this one writes its output although it fails: the VoltageClamp
    // loaded before is replaced by ClampingModalitiesNum, the value that means no modality.
    EXPECT_EQ(modality, ClampingModalitiesNum);
    EXPECT_EQ(
        none.setClampingModality(ClampingModalitiesNum, true, false), ErrorFeatureNotImplemented);
    // The two failures differ. Asking for ClampingModalitiesNum, which this device already
    // reports, answers that the feature is missing, while a real modality that it does not offer
    // is out of range. Neither sends anything.
    EXPECT_EQ(none.setClampingModality(VoltageClamp, true, false), ErrorValueOutOfRange);
    EXPECT_TRUE(none.calls.empty());
}

TEST(Accessors, BoardsRowsAndSelection)
{
    RecordingDevice device;
    // 384 channels on 24 boards make 16 per board. The indexes expected below all follow from
    // that: channel = 16 * board + row.
    device.setLayout(384, 384, 24);
    device.createChannelData();

    // The null entry stands for earlier content. The 24 channels of the row come after it, which
    // gives 25 entries and shifts each board's channel by one place.
    std::vector<ChannelModel*> row{nullptr};
    ASSERT_EQ(device.getRowChannels(2, row), Success);
    ASSERT_EQ(row.size(), 25u) << "appended to what was there";
    for (uint16_t b = 0; b < 24; ++b) {
        // Row 2 takes the third channel of each board: 2, 18, 34 and so on up to 2 + 16 * 23 =
        // 370.
        EXPECT_EQ(row[b + 1]->getIndex(), 2 + 16 * b);
    }
    EXPECT_EQ(row.back()->getIndex(), 370);

    std::vector<ChannelModel*> board;
    ASSERT_EQ(device.getBoardChannels(23, board), Success);
    ASSERT_EQ(board.size(), 16u);
    // Board 23 starts at 23 * 16 = 368 and ends with the last channel, 383.
    EXPECT_EQ(board.front()->getIndex(), 368);

    std::vector<BoardModel*> boards;
    std::vector<ChannelModel*> channels;
    EXPECT_EQ(device.getBoardModels(boards), Success);
    // The vectors hold the same pointers as the grid does, not copies of the models. A caller that
    // keeps them must not use them after the channel data are destroyed.
    EXPECT_EQ(boards, device.channelGrid.boardModels());
    EXPECT_EQ(device.getChannelModels(channels), Success);
    EXPECT_EQ(channels, device.channelGrid.channelModels());

    // Selection.
    EXPECT_EQ(device.setChannelSelected(5, true), Success);
    EXPECT_EQ(device.setChannelSelected(383, true), Success);
    std::vector<uint16_t> indexes{1000};
    EXPECT_EQ(device.getSelectedChannelsIndexes(indexes), Success);
    // Indexes are appended in channel order after the 1000 that was there before. This is why the
    // vector has to be cleared before each of the later calls.
    EXPECT_EQ(indexes, (std::vector<uint16_t>{1000, 5, 383}));
    std::vector<bool> flags;
    EXPECT_EQ(device.getSelectedChannels(flags), Success);
    // Fatal, because the next check indexes the flags up to 383.
    ASSERT_EQ(flags.size(), 384u);
    EXPECT_TRUE(flags[5] && flags[383] && !flags[6]);
    EXPECT_EQ(device.setAllChannelsSelected(true), Success);
    indexes.clear();
    device.getSelectedChannelsIndexes(indexes);
    EXPECT_EQ(indexes.size(), 384u);
    EXPECT_EQ(device.setAllChannelsSelected(false), Success);
    indexes.clear();
    device.getSelectedChannelsIndexes(indexes);
    EXPECT_TRUE(indexes.empty());

    // Big plot.
    EXPECT_EQ(device.setChannelsInBigPlot({3, 200}, {true, false}), Success);
    // Indexes and values are matched by position: channel 3 gets true and channel 200 gets false.
    EXPECT_TRUE(device.channelGrid.channelModels()[3]->isInBigPlot());
    EXPECT_FALSE(device.channelGrid.channelModels()[200]->isInBigPlot());
    EXPECT_EQ(device.setChannelsInBigPlot({}, {}), Success) << "an empty list changes nothing";
}

TEST(Accessors, ProcedureResultsPerRequestedChannel)
{
    OfferingDevice device;
    // Each channel has a different status, so a result taken from the wrong channel shows up.
    device.procedures.offsetRecalibStatuses()
        = {ProcedureSucceeded, ProcedureFailed, ProcedureRunning, ProcedureReset};
    device.procedures.liquidJunctionStatuses() = {
        ProcedureNotStarted, ProcedureSaturated, ProcedureInterrupted, ProcedureTooManyIterations};
    device.selectedLiquidJunctionVector
        = {Measurement_t(1, PrefixMilli, "V"), Measurement_t(2, PrefixMilli, "V"),
            Measurement_t(3, PrefixMilli, "V"), Measurement_t(4, PrefixMilli, "V")};

    // Starts with seven entries to show that the result replaces the old content and does not add
    // to it.
    std::vector<ProcedureStatus_t> statuses(7, ProcedureReset);
    // Answers come in the order of the request, repeats included: channels 3, 0 and 3 give reset,
    // succeeded and reset.
    ASSERT_EQ(device.getOffsetRecalibStatuses({3, 0, 3}, statuses), Success);
    EXPECT_EQ(statuses,
        (std::vector<ProcedureStatus_t>{ProcedureReset, ProcedureSucceeded, ProcedureReset}));
    ASSERT_EQ(device.getLiquidJunctionStatuses({1, 3}, statuses), Success);
    EXPECT_EQ(
        statuses, (std::vector<ProcedureStatus_t>{ProcedureSaturated, ProcedureTooManyIterations}));
    std::vector<Measurement_t> voltages;
    ASSERT_EQ(device.getLiquidJunctionVoltages({2}, voltages), Success);
    ASSERT_EQ(voltages.size(), 1u);
    // Channel 2 is the third entry of the list and so holds 3 mV.
    EXPECT_TRUE(sameMeasurement(voltages[0], Measurement_t(3, PrefixMilli, "V")));

    // Without the procedures' state the device lacks the feature.
    RecordingDevice bare;
    // A missing state is a different error from a bad channel: this device has no statuses or
    // voltages at all, so it answers that the feature is not implemented and not that 0 is out of
    // range.
    EXPECT_EQ(bare.getOffsetRecalibStatuses({0}, statuses), ErrorFeatureNotImplemented);
    EXPECT_EQ(bare.getLiquidJunctionStatuses({0}, statuses), ErrorFeatureNotImplemented);
    EXPECT_EQ(bare.getLiquidJunctionVoltages({0}, voltages), ErrorFeatureNotImplemented);
    // The two entries from the last successful call are still there, so the failing calls did not
    // touch the vector.
    EXPECT_EQ(statuses.size(), 2u);
}

TEST(Accessors, ProtocolFeatures)
{
    RecordingDevice device;
    // A negative count that no device would report, so the check after the failing call shows
    // whether the output was written.
    int32_t items = -5;
    EXPECT_EQ(device.hasProtocols(), ErrorFeatureNotImplemented);
    EXPECT_EQ(device.getMaxProtocolItemsNum(items), ErrorFeatureNotImplemented);
    EXPECT_EQ(items, -5);
    EXPECT_EQ(device.hasProtocolStepFeature(), ErrorFeatureNotImplemented);
    EXPECT_EQ(device.hasProtocolRampFeature(), ErrorFeatureNotImplemented);
    EXPECT_EQ(device.hasProtocolSinFeature(), ErrorFeatureNotImplemented);

    device.protocolMaxItemsNum = 40;
    // Step gets only its current variant and ramp only its voltage variant, to show that either
    // one is enough. The sine feature gets neither at first and has to go on answering that it is
    // missing.
    device.currentProtocolStepImplemented = true;
    device.voltageProtocolRampImplemented = true;
    EXPECT_EQ(device.hasProtocols(), Success);
    EXPECT_EQ(device.getMaxProtocolItemsNum(items), Success);
    EXPECT_EQ(items, 40);
    EXPECT_EQ(device.hasProtocolStepFeature(), Success) << "the current variant is enough";
    EXPECT_EQ(device.hasProtocolRampFeature(), Success) << "the voltage variant is enough";
    EXPECT_EQ(device.hasProtocolSinFeature(), ErrorFeatureNotImplemented);
    device.currentProtocolSinImplemented = true;
    EXPECT_EQ(device.hasProtocolSinFeature(), Success);
}

TEST(Accessors, CustomControlsAndCompensations)
{
    RecordingDevice device;
    // One name is already present. It has to survive both failing calls and be replaced, not
    // followed, by the names of the successful ones.
    std::vector<std::string> names{"kept"};
    std::vector<std::vector<std::string>> options;
    std::vector<uint16_t> optionDefaults;
    std::vector<RangedMeasurement_t> ranges;
    std::vector<double> doubleDefaults;
    EXPECT_EQ(device.getCustomOptions(names, options, optionDefaults), ErrorFeatureNotImplemented);
    EXPECT_EQ(device.getCustomDoubles(names, ranges, doubleDefaults), ErrorFeatureNotImplemented);
    EXPECT_EQ(names, std::vector<std::string>{"kept"});

    // The count and the three vectors describe the same controls side by side, so they have to be
    // set together and have equal lengths.
    device.customOptionsNum = 1;
    device.customOptionsNames = {"Gain"};
    device.customOptionsDescriptions = {{"x1", "x10"}};
    device.customOptionsDefault = {1};
    ASSERT_EQ(device.getCustomOptions(names, options, optionDefaults), Success);
    EXPECT_EQ(names, std::vector<std::string>{"Gain"});
    EXPECT_EQ(options, (std::vector<std::vector<std::string>>{{"x1", "x10"}}));
    EXPECT_EQ(optionDefaults, std::vector<uint16_t>{1});

    // The second family follows the same pattern with ranges in place of option texts. It has a
    // count of its own, so having custom options does not imply having custom doubles.
    device.customDoublesNum = 1;
    device.customDoublesNames = {"Offset"};
    device.customDoublesRanges = {RangedMeasurement_t(-1, 1, 0.1, PrefixNone, "V")};
    device.customDoublesDefault = {0.5};
    ASSERT_EQ(device.getCustomDoubles(names, ranges, doubleDefaults), Success);
    EXPECT_EQ(names, std::vector<std::string>{"Offset"});
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_TRUE(sameRange(ranges[0], device.customDoublesRanges[0]));
    EXPECT_EQ(doubleDefaults, std::vector<double>{0.5});

    // Compensation controls: channel 0's descriptor decides.
    EXPECT_EQ(device.hasCompensationControl(U_Cm), ErrorFeatureNotImplemented);
    // Two descriptors now exist, but neither is marked as implemented, so their mere presence is
    // not enough.
    device.compensationControls[U_Cm].resize(2);
    EXPECT_EQ(device.hasCompensationControl(U_Cm), ErrorFeatureNotImplemented);
    // Marks channel 1 only. The answer has to stay negative, because the look-up reads the first
    // descriptor and does not search the others.
    device.compensationControls[U_Cm][1].implemented = true;
    EXPECT_EQ(device.hasCompensationControl(U_Cm), ErrorFeatureNotImplemented);
    device.compensationControls[U_Cm][0].implemented = true;
    EXPECT_EQ(device.hasCompensationControl(U_Cm), Success);
    // A number forced into the enumeration gets an ordinary "not implemented" answer.
    EXPECT_EQ(device.hasCompensationControl(static_cast<CompensationUserParams_t>(11)),
        ErrorFeatureNotImplemented);
}

TEST(ChannelAndBoardModels, DefaultsAndSetters)
{
    // A channel made without an index reports 0xFFFF, which cannot be confused with channel 0.
    const ChannelModel fresh;
    EXPECT_EQ(fresh.getIndex(), 0xFFFF);
    // One check covers all the flags, so a failure says that some flag starts as true but not
    // which one.
    EXPECT_FALSE(fresh.isOn() || fresh.isInBigPlot() || fresh.isRecalibratingOffset()
        || fresh.isCompensatingLiquidJunction() || fresh.isCompensatingCfast()
        || fresh.isCompensatingCslowRs() || fresh.isCompensatingRsCp() || fresh.isCompensatingRsPg()
        || fresh.isCompensatingCcCfast() || fresh.isStimulusOn() || fresh.isSelected());
    // The zeros have fixed prefixes, milli for voltages and nano for currents. sameMeasurement()
    // compares the prefix too, so a zero without a prefix would fail here.
    EXPECT_TRUE(sameMeasurement(fresh.getVoltageHoldTuner(), Measurement_t(0, PrefixMilli, "V")));
    EXPECT_TRUE(sameMeasurement(fresh.getCurrentHoldTuner(), Measurement_t(0, PrefixNano, "A")));
    EXPECT_TRUE(sameMeasurement(fresh.getVoltageHalf(), Measurement_t(0, PrefixMilli, "V")));
    EXPECT_TRUE(sameMeasurement(fresh.getCurrentHalf(), Measurement_t(0, PrefixNano, "A")));
    EXPECT_TRUE(
        sameMeasurement(fresh.getLiquidJunctionVoltage(), Measurement_t(0, PrefixMilli, "V")));

    // Sets a few fields to values that differ from the defaults and reads each one back.
    ChannelModel channel(7);
    channel.setCompensatingRsPg(true);
    channel.setLiquidJunctionVoltage(Measurement_t(12.5, PrefixMilli, "V"));
    channel.setCurrentHoldTuner(Measurement_t(-3, PrefixPico, "A"));
    EXPECT_EQ(channel.getIndex(), 7);
    EXPECT_TRUE(channel.isCompensatingRsPg());
    // RsCp and RsPg are separate flags; setting one must not show in the other.
    EXPECT_FALSE(channel.isCompensatingRsCp());
    EXPECT_TRUE(
        sameMeasurement(channel.getLiquidJunctionVoltage(), Measurement_t(12.5, PrefixMilli, "V")));
    EXPECT_TRUE(sameMeasurement(channel.getCurrentHoldTuner(), Measurement_t(-3, PrefixPico, "A")));

    BoardModel board(3);
    EXPECT_TRUE(sameMeasurement(board.getGateVoltage(), Measurement_t(0, PrefixMilli, "V")));
    EXPECT_TRUE(sameMeasurement(board.getSourceVoltage(), Measurement_t(0, PrefixMilli, "V")));
    // Channel indexes go on from board to board: board 3 with 8 channels starts at 3 * 8 = 24 and
    // ends at 31.
    board.createChannels(8);
    ASSERT_EQ(board.getChannels().size(), 8u);
    EXPECT_EQ(board.getChannels()[0]->getIndex(), 24);
    EXPECT_EQ(board.getChannels()[7]->getIndex(), 31);
    // Creating again replaces the channels (the old ones are released).
    board.createChannels(2);
    // The new channels take the place of the eight old ones, whose pointers must not be used any
    // more.
    EXPECT_EQ(board.getChannels().size(), 2u);
    // The new value brings its own prefix, which replaces the milli prefix of the default.
    board.setGateVoltage(Measurement_t(1.5, PrefixNone, "V"));
    EXPECT_TRUE(sameMeasurement(board.getGateVoltage(), Measurement_t(1.5, PrefixNone, "V")));
}

} // namespace

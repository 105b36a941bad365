// Applying a model record to an FPGA-board device: a default record leaves
// the device as its classes built it (so a record only states what its
// model changes), the counts come from the lists, the device starts with the
// record's defaults selected and its image, and a revision is its base
// model's record with the listed changes.

#include "devicelib/fpga/models/TavuModelRecord.h"
#include "devicelib/fpga/TavuOpalKellyDevice.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"

#include "support/MemberText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using OpenHarvel = tavu_test::OpenHarvelModel<TavuHarvel_prot_v04_fw_v04>;

// An Opal Kelly device without a model of its own, with the members a
// record fills opened up.
class RecordDevice : public TavuOpalKellyDevice {
public:
    // No record is applied here, so a new instance still holds what its base classes set up. The
    // default-record test takes that state as its reference.
    RecordDevice()
        : TavuOpalKellyDevice("RECORD0001")
    { }
    // Calls deinitialize() while the object is still a whole RecordDevice, so a virtual call made
    // from it still reaches the overrides below. Once the base destructor has begun, such a call
    // would resolve to the base class instead.
    ~RecordDevice() override { deinitialize(); }

    using TavuOpalKellyDevice::applyModelRecord;

    // Every member a record fills, and the selections it sets, as text
    // (doubles in hexadecimal, so that equal text means equal bits).
    std::string members() const
    {
        // The text depends on the order of the put calls as well as on the values. Two results can
        // be compared because both come from this one fixed sequence. A member with no put here
        // can change without the comparison noticing.
        tavu_test::MemberText text;
        // A generic lambda, so that numbers, strings, lists and maps all go through the same short
        // call, each keeping its own type when it reaches MemberText.
        const auto put = [&text](const char* name, const auto& value) { text.put(name, value); };
        put("deviceName", deviceName);
        put("fwName", fwName);
        put("upgradeNotes", upgradeNotes);
        put("bootWaitSeconds", bootWaitSeconds);
        put("bitstreamFileName", bitstreamFileName);
        put("rxStartDelaySeconds", rxStartDelaySeconds);
        put("rxTransferBytes", rxTransferBytes);
        put("voltageChannelsNum", voltageChannelsNum);
        put("currentChannelsNum", currentChannelsNum);
        put("totalChannelsNum", totalChannelsNum);
        put("totalBoardsNum", totalBoardsNum);
        put("rxSyncWord", rxSyncWord);
        put("rxSamplesPerMessage", rxSamplesPerMessage);
        put("rxMaxPayloadBytes", rxMaxPayloadBytes);
        put("rxWordOffsets", rxWordOffsets);
        put("rxWordLengths", rxWordLengths);
        put("txDataWords", txDataWords);
        put("txMaxWords", txMaxWords);
        put("txMaxRegisters", txMaxRegisters);
        put("txWords", txWords);
        // The window of changed words is part of the text too, so applying a record that marked
        // words as changed would show even if the image itself stayed equal.
        put("txModifiedStartingWord", txModifiedStartingWord);
        put("txModifiedEndingWord", txModifiedEndingWord);
        put("protocolMaxItemsNum", protocolMaxItemsNum);
        put("clockFrequency", clockFrequency);
        put("voltageProtocolStepImplemented", voltageProtocolStepImplemented);
        put("voltageProtocolRampImplemented", voltageProtocolRampImplemented);
        put("voltageProtocolSinImplemented", voltageProtocolSinImplemented);
        put("currentProtocolStepImplemented", currentProtocolStepImplemented);
        put("currentProtocolRampImplemented", currentProtocolRampImplemented);
        put("currentProtocolSinImplemented", currentProtocolSinImplemented);
        put("protocolTimeRange", protocolTimeRange);
        put("positiveProtocolTimeRange", positiveProtocolTimeRange);
        put("protocolFrequencyRange", protocolFrequencyRange);
        put("positiveProtocolFrequencyRange", positiveProtocolFrequencyRange);
        put("maxStateArrayStatesNum", maxStateArrayStatesNum);
        put("zapDurationRange", zapDurationRange);
        // The count is written next to the list it belongs to, so a difference in either one shows
        // under its own name.
        put("clampingModalitiesNum", clampingModalitiesNum());
        put("clampingModalitiesArray", clampingModalitiesArray());
        put("defaultClampingModalityIdx", defaultClampingModalityIdx());
        put("selectedClampingModalityIdx", selectedClampingModalityIdx());
        // The modality is written as well as its index because the two can part: a record with a
        // default index but without the selected flag leaves this one at ClampingModalitiesNum.
        put("selectedClampingModality", selectedClampingModality);
        put("vcCurrentRangesNum", vcCurrentRangesNum());
        put("vcCurrentRangesArray", vcCurrentRangesArray());
        put("defaultVcCurrentRangeIdx", defaultVcCurrentRangeIdx());
        put("selectedVcCurrentRangeIdx", selectedVcCurrentRangeIdx());
        put("vcVoltageRangesNum", vcVoltageRangesNum());
        put("vcVoltageRangesArray", vcVoltageRangesArray());
        put("defaultVcVoltageRangeIdx", defaultVcVoltageRangeIdx());
        put("selectedVcVoltageRangeIdx", selectedVcVoltageRangeIdx());
        put("liquidJunctionRangesNum", liquidJunctionRangesNum());
        put("liquidJunctionRangesArray", liquidJunctionRangesArray());
        put("defaultLiquidJunctionRangeIdx", defaultLiquidJunctionRangeIdx());
        put("liquidJunctionSameRangeAsVcDac", liquidJunctionSameRangeAsVcDac);
        put("ccCurrentRangesNum", ccCurrentRangesNum());
        put("ccCurrentRangesArray", ccCurrentRangesArray());
        put("defaultCcCurrentRangeIdx", defaultCcCurrentRangeIdx());
        put("ccVoltageRangesNum", ccVoltageRangesNum());
        put("ccVoltageRangesArray", ccVoltageRangesArray());
        put("defaultCcVoltageRangeIdx", defaultCcVoltageRangeIdx());
        put("vcCurrentFiltersNum", vcCurrentFiltersNum());
        put("vcCurrentFiltersArray", vcCurrentFiltersArray());
        put("defaultVcCurrentFilterIdx", defaultVcCurrentFilterIdx());
        put("selectedVcCurrentFilterIdx", selectedVcCurrentFilterIdx());
        put("vcVoltageFiltersNum", vcVoltageFiltersNum());
        put("vcVoltageFiltersArray", vcVoltageFiltersArray());
        put("defaultVcVoltageFilterIdx", defaultVcVoltageFilterIdx());
        put("ccCurrentFiltersNum", ccCurrentFiltersNum());
        put("ccCurrentFiltersArray", ccCurrentFiltersArray());
        put("defaultCcCurrentFilterIdx", defaultCcCurrentFilterIdx());
        put("ccVoltageFiltersNum", ccVoltageFiltersNum());
        put("ccVoltageFiltersArray", ccVoltageFiltersArray());
        put("defaultCcVoltageFilterIdx", defaultCcVoltageFilterIdx());
        put("samplingRatesNum", samplingRatesNum());
        put("samplingRatesArray", samplingRatesArray());
        put("realSamplingRatesArray", realSamplingRatesArray);
        put("defaultSamplingRateIdx", defaultSamplingRateIdx());
        put("selectedSamplingRateIdx", selectedSamplingRateIdx());
        put("samplingRateCurrentFilterMap", samplingRateCurrentFilterMap);
        put("samplingRateVoltageFilterMap", samplingRateVoltageFilterMap);
        // From here to integrationStep the values follow from the selected indexes rather than
        // from fields of the record. They catch an apply that selects another entry while the
        // lists stay the same.
        put("currentRange", currentRange);
        put("currentResolution", currentResolution);
        put("voltageRange", voltageRange);
        put("voltageResolution", voltageResolution);
        put("samplingRate", samplingRate);
        put("integrationStep", integrationStep);
        put("defaultVoltageHoldTuner", defaultVoltageHoldTuner);
        put("defaultCurrentHoldTuner", defaultCurrentHoldTuner);
        put("defaultVoltageHalfTuner", defaultVoltageHalfTuner);
        put("defaultCurrentHalfTuner", defaultCurrentHalfTuner);
        put("gateVoltageRange", gateVoltageRange);
        put("sourceVoltageRange", sourceVoltageRange);
        // The calibration ranges are held inside calibValues, so they are read through ranges()
        // and not as members of the device.
        put("calibVcCurrentGainRange", calibValues.ranges().calibVcCurrentGainRange);
        put("calibVcCurrentOffsetRanges", calibValues.ranges().calibVcCurrentOffsetRanges);
        put("calibVcVoltageGainRange", calibValues.ranges().calibVcVoltageGainRange);
        put("calibVcVoltageOffsetRanges", calibValues.ranges().calibVcVoltageOffsetRanges);
        put("calibCcCurrentGainRange", calibValues.ranges().calibCcCurrentGainRange);
        put("calibCcCurrentOffsetRanges", calibValues.ranges().calibCcCurrentOffsetRanges);
        put("calibCcVoltageGainRange", calibValues.ranges().calibCcVoltageGainRange);
        put("calibCcVoltageOffsetRanges", calibValues.ranges().calibCcVoltageOffsetRanges);
        put("calibShConductanceRanges", calibValues.ranges().calibShConductanceRanges);
        put("pipetteCapacitanceRanges", pipetteCapacitanceRanges);
        put("membraneCapacitanceRanges", membraneCapacitanceRanges);
        put("membraneCapTauRanges", membraneCapTauRanges);
        put("rsCorrValueRange", rsCorrValueRange);
        put("rsPredGainRange", rsPredGainRange);
        put("rsPredTauRange", rsPredTauRange);
        put("rsCorrBwArray", rsCorrBwArray);
        put("defaultRsCorrBwIdx", defaultRsCorrBwIdx);
        put("defaultUserDomainParams", defaultUserDomainParams);
        put("customFlagsNum", customFlagsNum);
        put("customFlagsNames", customFlagsNames);
        put("customFlagsDefault", customFlagsDefault);
        put("customOptionsNum", customOptionsNum);
        put("customOptionsNames", customOptionsNames);
        put("customOptionsDescriptions", customOptionsDescriptions);
        put("customOptionsDefault", customOptionsDefault);
        put("customDoublesNum", customDoublesNum);
        put("customDoublesNames", customDoublesNames);
        put("customDoublesRanges", customDoublesRanges);
        put("customDoublesDefault", customDoublesDefault);
        return text.str();
    }

    using TavuOpalKellyDevice::bitstreamFileName;
    using TavuOpalKellyDevice::ccVoltageFilters;
    using TavuOpalKellyDevice::ccVoltageFiltersNum;
    using TavuOpalKellyDevice::clampingModalities;
    using TavuOpalKellyDevice::clampingModalitiesNum;
    using TavuOpalKellyDevice::currentRange;
    using TavuOpalKellyDevice::currentResolution;
    using TavuOpalKellyDevice::customDoublesNum;
    using TavuOpalKellyDevice::customFlagsNum;
    using TavuOpalKellyDevice::customOptionsNum;
    using TavuOpalKellyDevice::integrationStep;
    using TavuOpalKellyDevice::liquidJunctionRanges;
    using TavuOpalKellyDevice::liquidJunctionRangesNum;
    using TavuOpalKellyDevice::rxMaxPayloadBytes;
    using TavuOpalKellyDevice::rxWordLengths;
    using TavuOpalKellyDevice::rxWordOffsets;
    using TavuOpalKellyDevice::samplingRate;
    using TavuOpalKellyDevice::samplingRates;
    using TavuOpalKellyDevice::samplingRatesNum;
    using TavuOpalKellyDevice::selectedClampingModality;
    using TavuOpalKellyDevice::selectedClampingModalityIdx;
    using TavuOpalKellyDevice::selectedSamplingRateIdx;
    using TavuOpalKellyDevice::selectedVcCurrentFilterIdx;
    using TavuOpalKellyDevice::selectedVcCurrentRangeIdx;
    using TavuOpalKellyDevice::selectedVcVoltageRangeIdx;
    using TavuOpalKellyDevice::totalChannelsNum;
    using TavuOpalKellyDevice::txMaxRegisters;
    using TavuOpalKellyDevice::txMaxWords;
    using TavuOpalKellyDevice::txModifiedEndingWord;
    using TavuOpalKellyDevice::txModifiedStartingWord;
    using TavuOpalKellyDevice::txWords;
    using TavuOpalKellyDevice::vcCurrentFilters;
    using TavuOpalKellyDevice::vcCurrentFiltersNum;
    using TavuOpalKellyDevice::vcCurrentRanges;
    using TavuOpalKellyDevice::vcCurrentRangesNum;
    using TavuOpalKellyDevice::vcVoltageRanges;
    using TavuOpalKellyDevice::vcVoltageRangesNum;
    using TavuOpalKellyDevice::voltageRange;
    using TavuOpalKellyDevice::voltageResolution;

protected:
    // Replaces the reset sequence with one that sends nothing, waits for nothing and reports
    // Success.
    ErrorCodes_t runResetSequence() override { return Success; }
};

// Compares one device with itself, before and after the record, so the expected values need not be
// spelled out and stay right when a base class changes its own defaults.
TEST(TavuModelRecord, ADefaultRecordLeavesTheDeviceAsItsClassesBuiltIt)
{
    RecordDevice device;
    // This has to be taken before the record is applied. It is a string of its own, so later
    // changes to the device do not reach it.
    const std::string built = device.members();
    device.applyModelRecord(TavuModelRecord_t());
    EXPECT_EQ(device.members(), built);
}

// Fills a record by hand, applies it and reads the device back. Where a list has several entries
// its default is a later one, because index 0 could pass even if the default were ignored.
TEST(TavuModelRecord, CountsComeFromTheListsAndTheDefaultsAreSelected)
{
    TavuModelRecord_t r;
    // The two channel counts differ, so the expected total of 3 + 5 = 8 cannot come from doubling
    // one of them.
    r.voltageChannelsNum = 3;
    r.currentChannelsNum = 5;
    r.bitstreamFileName = "Record.bit";
    r.clampingModalitiesArray = {VoltageClamp, ZeroCurrentClamp, CurrentClamp};
    // This is a position in the list above, not an enum value: position 2 holds CurrentClamp.
    r.defaultClampingModalityIdx = 2;
    r.defaultClampingModalitySelected = true;
    r.vcCurrentRangesArray
        = {{-1.0, 1.0, 0.5, PrefixNano, "A"}, {-8.0, 8.0, 0.25, PrefixNano, "A"}};
    // Picks the second range, with maximum 8.0 and step 0.25. The first has 1.0 and 0.5, so a
    // wrong pick shows in both the range and the resolution checked below.
    r.defaultVcCurrentRangeIdx = 1;
    // No default index is set for this list, and the test expects the selection to be 0, its one
    // entry.
    r.vcVoltageRangesArray = {{-100.0, 100.0, 0.5, PrefixMilli, "V"}};
    r.liquidJunctionRangesArray = {{-10.0, 10.0, 0.5, PrefixMilli, "V"}, {-20.0, 20.0, 1.0}};
    r.vcCurrentFiltersArray = {{1.0, PrefixKilo, "Hz"}, {2.0, PrefixKilo, "Hz"}};
    r.defaultVcCurrentFilterIdx = 1;
    r.ccVoltageFiltersArray = {{1.0, PrefixKilo, "Hz"}};
    // Rates and periods are parallel lists read with one index: 1 kHz goes with 1 ms, and 2 kHz
    // with 0.5 ms. They need the same length and order.
    r.samplingRatesArray = {{1.0, PrefixKilo, "Hz"}, {2.0, PrefixKilo, "Hz"}};
    r.realSamplingRatesArray = {{1.0, PrefixMilli, "s"}, {0.5, PrefixMilli, "s"}};
    r.defaultSamplingRateIdx = 1;
    r.customFlagsNames = {"a", "b"};
    r.customFlagsDefault = {false, true};
    // Names alone are given here, without descriptions or defaults, and the count of 1 is still
    // expected. The count therefore has to come from the names.
    r.customOptionsNames = {"o"};
    r.customDoublesNames = {"x", "y", "z"};
    // Each entry is a frame kind, its offset and its length in words. Two of the seven kinds are
    // listed, which leaves five to be filled in as absent.
    r.rxFrames = {{RxFrameKindDataBlocked, 0, 40}, {RxFrameKindTail, 40, 0xFFFF}};
    r.txDataWords = 8;
    // With 8 data words the valid positions are 0 to 7. Word 7 tests the last one and word 8 is
    // the first beyond the image.
    r.txDefaultWords = {{0, 7}, {7, 0x8000}, {8, 1}};

    RecordDevice device;
    device.applyModelRecord(r);

    EXPECT_EQ(device.bitstreamFileName, "Record.bit");
    EXPECT_EQ(device.totalChannelsNum, 8u);
    EXPECT_EQ(device.clampingModalitiesNum(), 3u);
    EXPECT_EQ(device.vcCurrentRangesNum(), 2u);
    EXPECT_EQ(device.vcVoltageRangesNum(), 1u);
    EXPECT_EQ(device.liquidJunctionRangesNum(), 2u);
    EXPECT_EQ(device.vcCurrentFiltersNum(), 2u);
    EXPECT_EQ(device.ccVoltageFiltersNum(), 1u);
    EXPECT_EQ(device.samplingRatesNum(), 2u);
    EXPECT_EQ(device.customFlagsNum, 2u);
    EXPECT_EQ(device.customOptionsNum, 1u);
    EXPECT_EQ(device.customDoublesNum, 3u);

    // The defaults are selected, with the ranges and rate they name.
    EXPECT_EQ(device.selectedClampingModalityIdx(), 2u);
    // The modality is looked up through the index: entry 2 of the list is CurrentClamp.
    EXPECT_EQ(device.selectedClampingModality, CurrentClamp);
    EXPECT_EQ(device.selectedVcCurrentRangeIdx(), 1u);
    EXPECT_EQ(device.selectedVcVoltageRangeIdx(), 0u);
    EXPECT_EQ(device.selectedVcCurrentFilterIdx(), 1u);
    EXPECT_EQ(device.selectedSamplingRateIdx(), 1u);
    // These comparisons can be exact because 8.0, 0.25, 100.0, 0.5 and 2.0 all have exact binary
    // forms and are copied from the lists, not calculated.
    EXPECT_EQ(device.currentRange.max, 8.0);
    EXPECT_EQ(device.currentResolution, 0.25);
    EXPECT_EQ(device.voltageRange.max, 100.0);
    EXPECT_EQ(device.voltageResolution, 0.5);
    EXPECT_EQ(device.samplingRate.value, 2.0);
    // The period at the same index as the 2 kHz rate, 0.5 ms.
    EXPECT_EQ(device.integrationStep.value, 0.5);

    // The listed frame kinds, every other one absent.
    EXPECT_EQ(device.rxWordOffsets,
        (std::vector<uint16_t>{0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF, 40, 0xFFFF}));
    // The place in the vector is the frame kind: blocked data is at 1 and the tail at 5. An absent
    // kind has length 0 and offset 0xFFFF, while the 0xFFFF at place 5 is the length the record
    // gave the tail.
    EXPECT_EQ(device.rxWordLengths, (std::vector<uint16_t>{0, 40, 0, 0, 0, 0xFFFF, 0}));

    // The image with its default words (a word beyond it is left out) and
    // nothing changed yet.
    EXPECT_EQ(device.txWords, (std::vector<uint16_t>{7, 0, 0, 0, 0, 0, 0, 0x8000}));
    // The window is empty when its start is not below its end. Filling in the default words must
    // leave it so, as they are the starting state and not a change.
    EXPECT_GE(device.txModifiedStartingWord, device.txModifiedEndingWord);

    // Without the flag no modality counts as selected.
    r.defaultClampingModalitySelected = false;
    // A second device is needed because the first already has CurrentClamp selected, which could
    // hide what the flag does.
    RecordDevice unselected;
    unselected.applyModelRecord(r);
    // ClampingModalitiesNum stands for no selection. The record still names default index 2, so
    // the flag alone makes the difference from the first device.
    EXPECT_EQ(unselected.selectedClampingModality, ClampingModalitiesNum);
}

// deriveMessageLimits works on the record in place, so its results are checked there first and
// then on a device that was given the same record.
TEST(TavuModelRecord, TheMessageLimitsFollowTheFramesAndTheImage)
{
    TavuModelRecord_t r;
    // With no frames and an image of no words there is nothing to measure, so the limits come out
    // as 0.
    deriveMessageLimits(r);
    EXPECT_EQ(r.rxMaxPayloadBytes, 0u);
    EXPECT_EQ(r.txMaxWords, 0u);
    EXPECT_EQ(r.txMaxRegisters, 0u);

    // The longest frame is the current-only one; a kind whose type word is
    // absent is no frame, however long its entry, and a kind listed twice
    // is its last entry.
    r.rxFrames = {{RxFrameKindVoltageOnly, 0, 4}, {RxFrameKindDataCurrentOnly, 4, 1024},
        {RxFrameKindHeader, 1028, 4}, {RxFrameKindTail, RxFrameTypeAbsent, 0xFFFF},
        {RxFrameKindAuxiliary, 1033, 2000}, {RxFrameKindAuxiliary, 1033, 1}};
    // An image of 442 words gives a limit of 442 words, and of 442 / 2 = 221 registers, since a
    // register takes two 16-bit words.
    r.txDataWords = 442;
    deriveMessageLimits(r);
    // The 1024 words of the current-only frame take two bytes each, which makes 2048. Counting the
    // replaced auxiliary entry of 2000 words would give 4000, and counting the absent tail would
    // give 131070.
    EXPECT_EQ(r.rxMaxPayloadBytes, 2048u);
    EXPECT_EQ(r.txMaxWords, 442u);
    EXPECT_EQ(r.txMaxRegisters, 221u);

    // The device takes them as the record holds them.
    RecordDevice device;
    // The limits were derived into the record before this call, and the device is expected to show
    // the same three numbers.
    device.applyModelRecord(r);
    EXPECT_EQ(device.rxMaxPayloadBytes, 2048u);
    EXPECT_EQ(device.txMaxWords, 442u);
    EXPECT_EQ(device.txMaxRegisters, 221u);
}

// A revision of the reference model, written the way the revisions are: its
// base model's record with the changes it lists.
class RevisedHarvel : public TavuHarvel_prot_v04_fw_v04 {
public:
    // The record is built before the base class is constructed, which is why revisedRecord() is
    // static: no object exists yet to call it on.
    RevisedHarvel()
        : TavuHarvel_prot_v04_fw_v04("SIMOK_T007", revisedRecord())
    { }
    // Runs deinitialize() before the base destructors, for the same reason as in RecordDevice.
    ~RevisedHarvel() override { deinitialize(); }

    // Edits a local copy and returns it by value, so the base model's record keeps its own values
    // for devices built from it.
    static TavuHarvelRecord_t revisedRecord()
    {
        TavuHarvelRecord_t r = TavuHarvel_prot_v04_fw_v04::modelRecord();
        r.bitstreamFileName = "Harvel_V06.bit";
        // Adds to the base model's notes instead of replacing them. The test expects this line to
        // be the whole text, so the base notes must be empty.
        r.upgradeNotes += "- Longer headers\n";
        // The entries are taken by reference, since changes to copies would be lost. The loop
        // alters kinds the base record already lists; it does not add one that is not there.
        for (RxFrameLayout_t& frame : r.rxFrames) {
            if (frame.kind == RxFrameKindHeader) {
                // Changes the length alone and keeps the header's offset, whereas the two branches
                // below replace the whole entry.
                frame.words = 6;
            } else if (frame.kind == RxFrameKindTail) {
                // Offset 0xFFFF marks the tail as absent, so its length no longer describes a
                // frame.
                frame = {RxFrameKindTail, 0xFFFF, 0xFFFF};
            } else if (frame.kind == RxFrameKindAuxiliary) {
                frame = {RxFrameKindAuxiliary, 774, 2};
            }
        }
        return r;
    }

    using TavuHarvel_prot_v04_fw_v04::bitstreamFileName;
    using TavuHarvel_prot_v04_fw_v04::coders;
    using TavuHarvel_prot_v04_fw_v04::compValueMatrix;
    using TavuHarvel_prot_v04_fw_v04::rxWordLengths;
    using TavuHarvel_prot_v04_fw_v04::rxWordOffsets;
    using TavuHarvel_prot_v04_fw_v04::txWords;
    using TavuHarvel_prot_v04_fw_v04::upgradeNotes;
};

// Builds the base model and its revision side by side, checks the listed changes against literals
// and the rest against the base, so that the base's own numbers need not be repeated here.
TEST(TavuModelRecord, ARevisionIsItsBaseRecordWithTheChangesItLists)
{
    const OpenHarvel base;
    // The test makes no applyModelRecord call of its own: the changed values must be in place once
    // construction is done.
    const RevisedHarvel revised;
    EXPECT_EQ(revised.bitstreamFileName, "Harvel_V06.bit");
    EXPECT_EQ(revised.upgradeNotes, "- Longer headers\n");
    // The offset and length vectors are indexed by frame kind, not by the order of the entries in
    // the record.
    EXPECT_EQ(revised.rxWordOffsets[RxFrameKindAuxiliary], 774u);
    EXPECT_EQ(revised.rxWordLengths[RxFrameKindHeader], 6u);
    EXPECT_EQ(revised.rxWordOffsets[RxFrameKindTail], 0xFFFFu);
    // The tail keeps the length its entry gives although its offset says absent. A kind that is
    // not listed at all would have length 0.
    EXPECT_EQ(revised.rxWordLengths[RxFrameKindTail], 0xFFFFu);

    // Everything else is the base model's: its map, image and compensation
    // state.
    EXPECT_EQ(revised.coders.owned().size(), base.coders.owned().size());
    // Compares the images word by word, so a default word that was lost or altered in the revision
    // would show.
    EXPECT_EQ(revised.txWords, base.txWords);
    EXPECT_EQ(revised.compValueMatrix, base.compValueMatrix);
    // The data frame is a kind the loop leaves alone. The whole offset table is not compared
    // because the loop sets other entries in it.
    EXPECT_EQ(revised.rxWordOffsets[RxFrameKindData], base.rxWordOffsets[RxFrameKindData]);
}

} // namespace

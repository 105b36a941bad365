// Applying a model record to an FTDI-family device: the shared tables and
// the family's own fields both arrive, each count comes from its list, and
// a record that names no firmware names the device's.

#include "devicelib/ftdi/models/TravikModelRecord.h"
#include "devicelib/ftdi/TravikFtdiDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// An FTDI device without a model of its own, with the members a record
// fills opened up.
class RecordDevice : public TravikFtdiDevice {
public:
    RecordDevice()
        : TravikFtdiDevice("RECORD0002")
    { }

    using TravikFtdiDevice::applyModelRecord;
    using TravikFtdiDevice::currentRange;
    using TravikFtdiDevice::currentReadoutRegistersNum;
    using TravikFtdiDevice::deviceName;
    using TravikFtdiDevice::fwName;
    using TravikFtdiDevice::maxTxPayloadWords;
    using TravikFtdiDevice::samplingRate;
    using TravikFtdiDevice::spiChannel;
    using TravikFtdiDevice::switches;
    using TravikFtdiDevice::totalChannelsNum;
    using TravikFtdiDevice::vcCurrentRanges;
    using TravikFtdiDevice::vcCurrentRangesNum;
    using TravikFtdiDevice::voltageReadoutRegistersNum;

protected:
    // A model's hooks; never called, as the device never connects.
    ErrorCodes_t selectReadoutCorrections() override { return Success; }
    ErrorCodes_t updateReadoutOffset() override { return Success; }
    bool compensationsWithinRanges() override { return true; }
    bool fillCompensationRegisters(std::vector<uint16_t>& /*payload*/) override { return false; }
    ErrorCodes_t storeCompensationRegisters(std::vector<uint16_t>& /*payload*/) override
    {
        return Success;
    }
};

TravikModelRecord_t exampleRecord()
{
    TravikModelRecord_t r;
    r.deviceName = "Example";
    r.voltageChannelsNum = 2;
    r.currentChannelsNum = 2;
    r.vcCurrentRangesArray
        = {{-200.0, 200.0, 0.5, PrefixPico, "A"}, {-2000.0, 2000.0, 5.0, PrefixPico, "A"}};
    r.vcCurrentRangeSwitches = {{1, 1}, {0x0010, 0x0020}, switchCodes({"10", "01"})};
    r.defaultVcCurrentRangeIdx = 1;
    setSevenSamplingRates(r);
    r.defaultSamplingRateIdx = 6;
    r.spiChannel = 'C';
    r.switchWordsNames.assign(3, std::vector<std::string>(16, "unused"));
    r.voltageReadoutRegisters = {10, 11};
    r.maxTxPayloadWords = 26;
    return r;
}

TEST(TravikModelRecord, TheSharedTablesAndTheFamilysOwnFieldsArriveWithTheirCounts)
{
    RecordDevice device;
    device.applyModelRecord(exampleRecord());

    // The shared tables, with the signal range and the rate the defaults name.
    EXPECT_EQ(device.deviceName, "Example");
    EXPECT_EQ(device.totalChannelsNum, 4u);
    EXPECT_EQ(device.vcCurrentRangesNum(), 2u);
    EXPECT_EQ(device.currentRange.max, 2000.0);
    EXPECT_EQ(device.samplingRate.value, 200.0);

    // The family's own fields, and the counts taken from their lists.
    EXPECT_EQ(device.spiChannel, 'C');
    EXPECT_EQ(device.switches.tables().vcCurrentRangeSwitches.masks,
        (std::vector<uint16_t>{0x0010, 0x0020}));
    EXPECT_EQ(device.switches.tables().txDataWordsNum, 3u);
    EXPECT_EQ(device.switches.txSwitchWords(), (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(device.voltageReadoutRegistersNum, 2u);
    EXPECT_EQ(device.currentReadoutRegistersNum, 0u);
    EXPECT_EQ(device.maxTxPayloadWords, 26u);
}

TEST(TravikModelRecord, ARecordThatNamesNoFirmwareNamesTheDevices)
{
    TravikModelRecord_t r = exampleRecord();
    RecordDevice unnamed;
    unnamed.applyModelRecord(r);
    EXPECT_EQ(unnamed.fwName, "Example");

    r.fwName = r.deviceName + "_V03";
    RecordDevice named;
    named.applyModelRecord(r);
    EXPECT_EQ(named.fwName, "Example_V03");
}

} // namespace

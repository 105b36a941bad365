// How the FTDI family applies a model's record. The function is a member of
// the transport class, declared there with the record only named, so that
// the family's files never include a file of its models.
#include "devicelib/ftdi/models/TravikModelRecord.h"

#include "devicelib/ftdi/TravikFtdiDevice.h"

namespace {

// The size of an option list, as its count member takes it.
template <typename Count, typename List> Count sizeOf(const List& list)
{
    // The cast narrows silently: a list of 65536 entries would give 0 for a uint16_t count.
    return static_cast<Count>(list.size());
}

} // namespace

// Copies the record into the device and its switch, tuner and compensation helpers. Counts are
// derived from lists here rather than read from the record, so a model that changes a list has no
// second number to keep in step.
void TravikFtdiDevice::applyModelRecord(const TravikModelRecord_t& r)
{
    applyModelTables(r);
    // The fallback comes after applyModelTables so that the device name has the last word when the
    // record gives no firmware name.
    if (r.fwName.empty()) {
        fwName = r.deviceName;
    }

    // ---- the chip's channels
    spiChannel = r.spiChannel;
    rxChannel = r.rxChannel;
    txChannel = r.txChannel;
    spiBootMode = r.spiBootMode;

    // ---- the switch tables; the image has a word per named word and
    // starts as zeros
    TravikSwitchTables_t& t = switches.tables();
    // The record derives from TravikSwitchTables_t, so this assignment copies just that base part.
    // It also brings over the record's own txDataWordsNum, which is why the count is set on the
    // next line and not before.
    t = r;
    t.txDataWordsNum = sizeOf<uint16_t>(t.switchWordsNames);
    switches.setImage({});
    protocolsImplemented = r.protocolsImplemented;

    // ---- registers and readout selections
    channelRegistersStride = r.channelRegistersStride;
    tuners.registers().voltageHoldRegister = r.voltageHoldRegister;
    tuners.registers().currentHoldRegister = r.currentHoldRegister;
    tuners.registers().vcCurrentOffsetRegister = r.vcCurrentOffsetRegister;
    tuners.registers().ccVoltageOffsetRegister = r.ccVoltageOffsetRegister;
    compensationBooks.tables().compensationRegistersNum = r.compensationRegistersNum;
    voltageReadoutValues = r.voltageReadoutValues;
    voltageReadoutRegisters = r.voltageReadoutRegisters;
    // The count is taken from the member just assigned, so the two lines must keep this order. A
    // record filled by setZq2Registers gives 1 here.
    voltageReadoutRegistersNum = sizeOf<uint16_t>(voltageReadoutRegisters);
    currentReadoutValues = r.currentReadoutValues;
    currentReadoutRegisters = r.currentReadoutRegisters;
    currentReadoutRegistersNum = sizeOf<uint16_t>(currentReadoutRegisters);

    // ---- compensations
    TravikCompensationTables_t& c = compensationBooks.tables();
    modelCompensationControls = r.compensationControls;
    c.compensationsImplemented = r.compensationsImplemented;
    c.compensationOptionNames = r.compensationOptionNames;
    c.compensationOptionWords = r.compensationOptionWords;
    c.compensationOptionMasks = r.compensationOptionMasks;
    c.compensationOptionShifts = r.compensationOptionShifts;

    // ---- features and the reported offset
    voltageHoldTunerImplemented = r.voltageHoldTunerImplemented;
    currentHoldTunerImplemented = r.currentHoldTunerImplemented;
    vcCurrentOffsetImplemented = r.vcCurrentOffsetImplemented;
    ccVoltageOffsetImplemented = r.ccVoltageOffsetImplemented;
    // These two turn an offset code into a value. With zero at 32768 and 0.0335693359375 mV per
    // code, code 0 stands for -1100 mV.
    readoutOffsetZeroCode = r.readoutOffsetZeroCode;
    liquidJunctionResolution = r.liquidJunctionResolution;

    // ---- output triggers and the link
    maxOutputTriggerEventsNum = r.maxOutputTriggerEventsNum;
    outputTriggersNum = r.outputTriggersNum;
    repetitiveTriggersAvailable = r.repetitiveTriggersAvailable;
    maxTxPayloadWords = r.maxTxPayloadWords;
    maxRxPayloadWords = r.maxRxPayloadWords;
    hwResetDelayMs = r.hwResetDelayMs;
    hwResetPulseMs = r.hwResetPulseMs;
}

// The position in these lists is the rate index that setSamplingRate takes, and a model's
// bandwidth codes are looked up by the same index. Reordering or inserting a rate therefore means
// changing those codes too.
void setSevenSamplingRates(TravikModelRecord_t& r)
{
    // clang-format off
    r.samplingRatesArray = {
        {1.220703125, PrefixKilo, "Hz"}, {4.8828125, PrefixKilo, "Hz"}, {9.765625, PrefixKilo, "Hz"},
        {19.53125,    PrefixKilo, "Hz"}, {50.0,      PrefixKilo, "Hz"}, {100.0,    PrefixKilo, "Hz"},
        {200.0,       PrefixKilo, "Hz"},
    };
    // Each period is the inverse of the rate at the same position, so kHz times microseconds gives
    // 1000, as in 1.220703125 x 819.2 or 50 x 20.
    r.realSamplingRatesArray = {
        {819.2, PrefixMicro, "s"}, {204.8, PrefixMicro, "s"}, {102.4, PrefixMicro, "s"},
        {51.2,  PrefixMicro, "s"}, {20.0,  PrefixMicro, "s"}, {10.0,  PrefixMicro, "s"},
        {5.0,   PrefixMicro, "s"},
    };
    // clang-format on
}

void setStepRampProtocolsAndLink(
    TravikModelRecord_t& r, uint32_t maxOutputTriggerEvents, bool repetitiveTriggers)
{
    r.protocolMaxItemsNum = 15;
    r.voltageProtocolStepImplemented = true;
    r.voltageProtocolRampImplemented = true;
    r.currentProtocolStepImplemented = true;
    r.currentProtocolRampImplemented = true;
    // The limits are those of a signed 32-bit count of 0.1 ms steps: -2147483648 steps is
    // -214748364.8 ms and 2147483647 steps is 214748364.7 ms. A finer step would need narrower
    // limits to stay within such a count.
    r.protocolTimeRange = {-214748364.8, 214748364.7, 0.1, PrefixMilli, "s"};
    r.positiveProtocolTimeRange = {0.0, 214748364.7, 0.1, PrefixMilli, "s"};
    r.maxOutputTriggerEventsNum = maxOutputTriggerEvents;
    r.outputTriggersNum = 1;
    r.repetitiveTriggersAvailable = repetitiveTriggers;
    r.maxRxPayloadWords = 122;
    r.maxTxPayloadWords = 26;
}

// Several neighbouring parameters are doubles, with steps (the number of settings) ahead of step
// (their spacing), so swapped arguments still compile. Nothing is checked here: value may lie
// outside min and max, and steps need not agree with the range.
CompensationControl_t compensationControl(const std::string& name, const std::string& unit,
    int32_t prefix, double min, double max, double steps, double step, int32_t decimals,
    double value, bool implemented)
{
    CompensationControl_t c;
    c.implemented = implemented;
    c.min = min;
    c.max = max;
    // The compensable range starts at 0 even when min is higher, as for a membrane capacitance
    // whose min is 5 pF.
    c.compensableMin = 0.0;
    c.compensableMax = max;
    c.steps = steps;
    c.step = step;
    c.decimals = decimals;
    c.value = value;
    c.prefix = prefix;
    c.unit = unit;
    c.name = name;
    return c;
}

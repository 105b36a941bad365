#include "devicelib/ftdi/models/TravikFenraDurvane.h"

#include "devicelib/ftdi/models/TravikFenraZQ2F.h"
#include "devicelib/ftdi/models/TravikMirelZQ2F.h"

#include "devicelib/core/Measurement.h"

#include <utility>

namespace {

// The compensation registers start at register 4 of a channel's block.
constexpr uint16_t CompensationRegisterBase = 4;
// The four-channel ZQ2F's channels; words 0-2 are device-wide.
constexpr uint16_t BaseChannelsNum = 4;
constexpr uint16_t FirstChannelWord = 3;
// Word 2's bits that this build uses, and its first free bit.
constexpr uint16_t ChannelSelectBit = 4;
constexpr uint16_t ProtocolBit = 5;
constexpr uint16_t FirstFreeBit = 6;

} // namespace

const std::array<double, 7> TravikFenraDurvane::samplingRatesKilohertz{
    {1.25, 5.0, 10.0, 20.0, 51.2, 102.4, 204.8}};

TravikModelRecord_t TravikFenraDurvane::modelRecord()
{
    return partnerRecord(BaseChannelsNum);
}

TravikModelRecord_t TravikFenraDurvane::partnerRecord(uint16_t channels)
{
    TravikModelRecord_t r = TravikFenraZQ2F::modelRecord();
    r.deviceName = "FenraDurvane";
    r.fwName = r.deviceName;

    // ---- the rate labels; the periods (819.2 us for 1.25 kHz) are kept
    for (std::size_t i = 0; i < samplingRatesKilohertz.size() && i < r.samplingRatesArray.size();
         ++i) {
        r.samplingRatesArray[i] = {samplingRatesKilohertz[i], PrefixKilo, "Hz"};
    }
    // ---- the voltage filter's second entry is 100 Hz (code "10" as before)
    r.vcVoltageFiltersArray = {{1.0, PrefixKilo, "Hz"}, {100.0, PrefixNone, "Hz"}};

    // ---- word 2: channel selection and protocol start; the supply bits of
    // the four-channel ZQ2F are free (the default switches still force them)
    std::vector<std::string>& word2 = r.switchWordsNames.at(2);
    word2[ChannelSelectBit] = "VC_dig_off_ovrd";
    word2[ProtocolBit] = "ProtStartMode";
    for (std::size_t bit = FirstFreeBit; bit < word2.size(); ++bit) {
        word2[bit] = "free";
    }
    r.channelSelectSwitchImplemented = true;
    r.channelSelectSwitchWord = 2;
    r.channelSelectSwitchMask = 1u << ChannelSelectBit;
    r.protocolsImplemented = true;
    r.protocolSwitchWord = 2;
    r.protocolSwitchMask = 1u << ProtocolBit;

    // ---- holding tuners and offset calibrations; blocks of 15 registers
    r.voltageHoldTunerImplemented = true;
    r.currentHoldTunerImplemented = true;
    r.vcCurrentOffsetImplemented = true;
    r.ccVoltageOffsetImplemented = true;
    r.vcCurrentOffsetRegister = 17;
    r.ccVoltageOffsetRegister = 18;
    r.channelRegistersStride = 15;

    // ---- the channel words and their default bits, up to the count
    r.voltageChannelsNum = channels;
    r.currentChannelsNum = channels;
    const std::vector<bool> channelDefaults
        = switchCode(TravikFenraZQ2F::channelDefaultSwitchesCode);
    for (uint16_t c = BaseChannelsNum; c < channels; ++c) {
        const uint16_t word = FirstChannelWord + c;
        r.switchWordsNames.push_back(TravikFenraZQ2F::channelWordNames(c));
        // "CH<n>_VC_EN1", "CH<n>_VC_CorrBW", "CH<n>_VC_Pred_range".
        for (uint16_t mask : {0x0001, 0x0200, 0x0400}) {
            r.defaultSwitches.words.push_back(word);
            r.defaultSwitches.masks.push_back(mask);
        }
        r.defaultSwitches.lut.insert(
            r.defaultSwitches.lut.end(), channelDefaults.begin(), channelDefaults.end());
    }
    return r;
}

TravikFenraDurvane::TravikFenraDurvane(std::string deviceId)
    : TravikZq2Device(std::move(deviceId), modelRecord(), CompensationRegisterBase,
        TravikFenraZQ2F::readoutOffsetParams)
{
    samplingRateSwitches = TravikMirelZQ2F::samplingRateSwitchesTable();
}

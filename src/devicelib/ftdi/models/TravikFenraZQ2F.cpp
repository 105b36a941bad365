#include "devicelib/ftdi/models/TravikFenraZQ2F.h"

#include "devicelib/ftdi/models/TravikMirelZQ2F.h"

#include "devicelib/core/Measurement.h"

#include <algorithm>
#include <utility>

namespace {

// The compensation registers of channel c start at register 12 c + 4.
constexpr uint16_t CompensationRegisterBase = 4;
constexpr uint16_t ChannelsNum = 4;
// Words 0-2 are device-wide; channel c's word is 3 + c.
constexpr uint16_t FirstChannelWord = 3;
// The part of a channel-1 bit name that names the channel.
const std::string ChannelOneTag = "CH1";

} // namespace

// clang-format off
const CompensationParams_t TravikFenraZQ2F::readoutOffsetParams{0.0335693359375, 65536.0, 1, -1100.0, 1099.9664306640625, PrefixMilli, "V", "Offset"};

const std::array<std::string, 16> TravikFenraZQ2F::channelWordTemplate{{
    "CH1_VC_EN1", "CH1_VC_EN2", "CH1_CC_EN", "CH1_CC_StimEN", "CH1_VC_CfastEN", "CH1_VC_CslowEN",
    "CH1_VC_Corr_EN", "CH1_VC_PredEN", "CH1_VC_RLeakEN", "CH1_VC_CorrBW", "CH1_VC_Pred_range",
    "CH1_CC_CfastEN", "CH1_CC_BridgeDIS", "CH1_Protocol_EN", "free", "free"}};

// Word 0 bits 0-8, word 1 bits 9-14, word 2 bits 7-15.
const std::string TravikFenraZQ2F::deviceDefaultSwitchesCode  = "110110110001111100000000";
const std::string TravikFenraZQ2F::channelDefaultSwitchesCode = "100";
// clang-format on

std::vector<std::string> TravikFenraZQ2F::channelWordNames(uint16_t channelIdx)
{
    const std::string tag = "CH" + std::to_string(channelIdx + 1);
    std::vector<std::string> names;
    names.reserve(channelWordTemplate.size());
    for (const std::string& name : channelWordTemplate) {
        names.push_back(name.compare(0, ChannelOneTag.size(), ChannelOneTag) == 0
                ? tag + name.substr(ChannelOneTag.size())
                : name);
    }
    return names;
}

std::string TravikFenraZQ2F::defaultSwitchesCode()
{
    std::string code = deviceDefaultSwitchesCode;
    for (uint16_t c = 0; c < ChannelsNum; ++c) {
        code += channelDefaultSwitchesCode;
    }
    return code;
}

TravikModelRecord_t TravikFenraZQ2F::modelRecord()
{
    // The single-channel ZQ2F's tables with the differences of this build.
    TravikModelRecord_t r = TravikMirelZQ2F::modelRecord();
    r.deviceName = "FenraZq2F";
    r.fwName = r.deviceName;
    r.voltageChannelsNum = ChannelsNum;
    r.currentChannelsNum = ChannelsNum;

    // The voltage filter's second entry is 1 Hz.
    r.vcVoltageFiltersArray = {{1.0, PrefixKilo, "Hz"}, {1.0, PrefixNone, "Hz"}};

    // ---- seven switch words: words 0-2 device-wide (word 1 bit 15 and word
    // 2 bits 7-15 switch the board's supplies and lights), one per channel
    r.switchWordsNames.resize(FirstChannelWord);
    r.switchWordsNames[1][15] = "LED_ON";
    // clang-format off
    const std::array<std::string, 9> supplies{{"Power_ON", "EN_NEGVDDA", "EN_SWITCHING", "EN_VDDD",
        "EN_VDDA", "EN_POSISOPW", "EN_3V3ISO", "EN_NEGISOPW", "LED_BB"}};
    // clang-format on
    std::copy(supplies.begin(), supplies.end(), r.switchWordsNames[2].begin() + 7);
    r.channelWordsStride = 1;
    r.stimulusSwitchImplemented = true;
    r.stimulusSwitchWord = FirstChannelWord;
    r.stimulusSwitchMask = 0x2000;

    // ---- default bits: word 0 bits 0-8, word 1 bits 9-14, word 2 bits
    // 7-15, then per channel "CH<n>_VC_EN1", "CH<n>_VC_CorrBW",
    // "CH<n>_VC_Pred_range"
    r.defaultSwitches = {{}, {}, switchCode(defaultSwitchesCode())};
    const auto addDefault = [&r](uint16_t word, uint16_t firstBit, uint16_t lastBit) {
        for (uint16_t bit = firstBit; bit <= lastBit; ++bit) {
            r.defaultSwitches.words.push_back(word);
            r.defaultSwitches.masks.push_back(static_cast<uint16_t>(1u << bit));
        }
    };
    addDefault(0, 0, 8);
    addDefault(1, 9, 14);
    addDefault(2, 7, 15);
    for (uint16_t c = 0; c < ChannelsNum; ++c) {
        const uint16_t word = FirstChannelWord + c;
        r.switchWordsNames.push_back(channelWordNames(c));
        addDefault(word, 0, 0);
        addDefault(word, 9, 10);
    }

    // ---- no holding tuners, no protocol switch; a 20 ms reset pulse
    r.voltageHoldTunerImplemented = false;
    r.currentHoldTunerImplemented = false;
    r.protocolsImplemented = false;
    r.hwResetPulseMs = 20;
    return r;
}

TravikFenraZQ2F::TravikFenraZQ2F(std::string deviceId)
    : TravikZq2Device(
        std::move(deviceId), modelRecord(), CompensationRegisterBase, readoutOffsetParams)
{
    samplingRateSwitches = TravikMirelZQ2F::samplingRateSwitchesTable();
}

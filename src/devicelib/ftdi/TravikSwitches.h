#ifndef TAVU_DEVICELIB_FTDI_TRAVIKSWITCHES_H
#define TAVU_DEVICELIB_FTDI_TRAVIKSWITCHES_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/CompensationTypes.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/ftdi/TravikCommandSender.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Where an on/off feature lives in the switch-word image: bit j is the mask
// masks[j] in word words[j] (relative to the channel's group of words unless
// the table says absolute), set when the feature is on and lut[j] is true,
// or off and lut[j] is false (turning a feature off writes the complement
// of lut). The table has as many bits as all three lists have entries.
struct SwitchTable_t {
    std::vector<uint16_t> words;
    std::vector<uint16_t> masks;
    std::vector<bool> lut;

    uint16_t num() const;
};

// Where a setting with several options lives in the switch-word image: bit
// j is the mask masks[j] in word words[j]; lut[option][j] is the bit's value
// for that option. The table has as many bits as words and masks have
// entries; an option whose list is shorter than that is not applicable.
struct MultiSwitchTable_t {
    std::vector<uint16_t> words;
    std::vector<uint16_t> masks;
    std::vector<std::vector<bool>> lut;

    uint16_t num() const;
};

// Registers written once at configuration: (address, value) pairs.
struct RegisterList_t {
    std::vector<uint16_t> addresses;
    std::vector<uint16_t> values;

    uint16_t num() const;
};

// What a model states about its switch words: their count and bit names,
// where each channel's words start, and the tables of its settings.
struct TravikSwitchTables_t {
    // Number of 16-bit switch words.
    uint16_t txDataWordsNum = 0;
    // Sixteen bit names per switch word.
    std::vector<std::vector<std::string>> switchWordsNames;
    // Switch word of channel c = c * channelWordsStride + relative word.
    uint16_t channelWordsStride = 0;

    // Per channel.
    SwitchTable_t channelOnSwitches;
    SwitchTable_t calibResSwitches;
    SwitchTable_t vcCurrentReaderSwitches;
    SwitchTable_t ccVoltageReaderSwitches;
    // Voltage clamp (on) against the other modalities (off).
    SwitchTable_t vcSwitches;
    bool vcSwitchesPerChannel = false;
    // Device-wide; with PerChannel the bits are repeated for every channel,
    // otherwise their words are absolute.
    SwitchTable_t vcVoltageStimulusSwitches;
    bool vcVoltageStimulusSwitchesPerChannel = true;
    SwitchTable_t vcCurrentReaderOnSwitches;
    bool vcCurrentReaderOnSwitchesPerChannel = true;
    SwitchTable_t ccCurrentStimulusSwitches;
    bool ccCurrentStimulusSwitchesPerChannel = true;
    SwitchTable_t ccVoltageReaderOnSwitches;
    bool ccVoltageReaderOnSwitchesPerChannel = true;
    // Settings with several options (the option counts of the filters are
    // the device's vcVoltageFiltersNum and ccCurrentFiltersNum).
    MultiSwitchTable_t vcVoltageFilterSwitches;
    MultiSwitchTable_t ccCurrentFilterSwitches;
    MultiSwitchTable_t vcCurrentRangeSwitches;
    MultiSwitchTable_t ccCurrentRangeSwitches;
    MultiSwitchTable_t vcVoltageRangeSwitches;
    MultiSwitchTable_t ccVoltageRangeSwitches;
    // Applied at configuration; absolute words.
    SwitchTable_t defaultSwitches;
    RegisterList_t defaultRegisters;
    // Compensation-dependent bits of the selected channel, each driven by
    // the compensation type in the same position of compensationSwitchesTypes.
    SwitchTable_t compensationSwitches;
    std::vector<uint16_t> compensationSwitchesTypes;
    // Single bits: the stimulus bit is per channel, the others are in
    // absolute words.
    bool stimulusSwitchImplemented = false;
    uint16_t stimulusSwitchWord = 0;
    uint16_t stimulusSwitchMask = 0;
    bool channelSelectSwitchImplemented = false;
    uint16_t channelSelectSwitchWord = 0;
    uint16_t channelSelectSwitchMask = 0;
    uint16_t protocolSwitchWord = 0;
    uint16_t protocolSwitchMask = 0;
    uint16_t resetSwitchWord = 0;
    uint16_t resetSwitchMask = 0;
};

// The switch words of an FTDI amplifier: the model's tables and the image,
// the payload of the last switch-word message (opcode 0x0801) that the
// device accepted.
//
// Every operation that changes switch words works on a copy of the image,
// sends the whole copy and keeps it only when the device accepted it (the
// commit rule); a failed send leaves the image as it was. Channel lists:
// ErrorValueOutOfRange, with nothing sent or changed, for an empty list, an
// index at or beyond channelsNum, or a value list of another length. A
// table without bits answers ErrorFeatureNotImplemented.
//
// Called under the device's commandMutex (its sends go through the device's
// sender, which expects it held); owns no lock.
class TravikSwitches {
public:
    explicit TravikSwitches(TravikCommandSender& sender)
        : sender_(sender)
    { }
    TravikSwitches(const TravikSwitches&) = delete;
    TravikSwitches& operator=(const TravikSwitches&) = delete;

    // The model's tables, which the model fills before the device connects.
    TravikSwitchTables_t& tables() { return tables_; }
    const TravikSwitchTables_t& tables() const { return tables_; }

    // ---- the image ------------------------------------------------------------

    const std::vector<uint16_t>& txSwitchWords() const { return image_; }
    // Replaces the image with the first txDataWordsNum words of words
    // (missing ones 0) without sending.
    void setImage(std::vector<uint16_t> words);
    // A copy of the image, txDataWordsNum words long.
    std::vector<uint16_t> copy() const;
    // Sends words and keeps them as the image when the device accepted them;
    // answers the send's result.
    ErrorCodes_t commit(std::vector<uint16_t> words);

    // Sets or clears mask in word wordIdx of words (skipped outside them).
    static void writeBit(std::vector<uint16_t>& words, uint32_t wordIdx, uint16_t mask, bool set);
    // Applies every bit of table for a channel (word channelIdx *
    // channelWordsStride + the bit's word) or, with absolute, in the bit's
    // own word. Bits whose word is outside words are skipped.
    void applyTable(std::vector<uint16_t>& words, const SwitchTable_t& table, uint16_t channelIdx,
        bool on, bool absolute = false) const;
    // Writes the compensation-dependent bits of channel c into words, each
    // on when enabled[its type][c] is set; with vcLast the current-clamp
    // group goes first, so the voltage-clamp group wins a shared bit, and
    // the other way round otherwise.
    void writeCompensationBits(std::vector<uint16_t>& words, uint16_t c,
        const std::array<std::vector<bool>, CompensationTypesNum>& enabled, bool vcLast) const;

    // ---- operations (commit rule) ---------------------------------------------

    // A per-channel table set for the listed channels.
    ErrorCodes_t switchChannels(const SwitchTable_t& table,
        const std::vector<uint16_t>& channelIndexes, const std::vector<bool>& onValues,
        uint16_t channelsNum);
    // The device-wide tables.
    enum DeviceWideSwitch_t {
        CcVoltageReaderOn,
        VcCurrentReaderOn,
        VcVoltageStimulus,
        CcCurrentStimulus,
    };
    // A device-wide table, repeated over channelsNum channels (the voltage
    // channels for the reader in current clamp and the voltage stimulus,
    // the current channels for the others) when the table is per channel,
    // else applied once in absolute words.
    ErrorCodes_t switchDeviceWide(DeviceWideSwitch_t which, uint16_t channelsNum, bool on);
    ErrorCodes_t switchDeviceWide(
        const SwitchTable_t& table, bool perChannel, uint16_t channelsNum, bool on);
    // One switch-word message per listed channel (setStimulusBit);
    // accepted(c, on) follows each switch the device accepted. Answers the
    // first failure, else Success (an empty list does nothing).
    ErrorCodes_t switchStimuli(const std::vector<uint16_t>& channelIndexes,
        const std::vector<bool>& onValues, uint16_t channelsNum,
        const std::function<void(uint16_t, bool)>& accepted);
    // vcSwitches on for voltage clamp, off for zero-current and current
    // clamp; dynamic clamp or no modality anywhere in the list answers
    // ErrorFeatureNotImplemented with nothing sent. A table that is not per
    // channel follows the first listed channel's modality.
    ErrorCodes_t setClampingModalities(const std::vector<uint16_t>& channelIndexes,
        const std::vector<ClampingModality_t>& modalities, uint16_t channelsNum);
    // Option optionIdx of table (below optionsNum, else
    // ErrorValueOutOfRange); the table's words are absolute.
    ErrorCodes_t selectOption(
        const MultiSwitchTable_t& table, uint32_t optionsNum, uint16_t optionIdx);
    // The stimulus bit of one channel: ErrorFeatureNotImplemented without
    // stimulusSwitchImplemented, ErrorValueOutOfRange for a channel at or
    // beyond channelsNum.
    ErrorCodes_t setStimulusBit(uint16_t channelIdx, bool on, uint16_t channelsNum);
    // The channel-select bit; ErrorFeatureNotImplemented without
    // channelSelectSwitchImplemented.
    ErrorCodes_t setChannelSelectBit(bool on);
    // Clears the channel-select bit (when the model has one) and sends
    // opcode 0x1801 with the channel: ErrorValueOutOfRange for a channel at
    // or beyond channelsNum.
    ErrorCodes_t selectChannel(uint16_t channelIdx, uint16_t channelsNum);
    // The hardware-reset bit and the protocol bit.
    ErrorCodes_t setResetBit(bool on);
    ErrorCodes_t setProtocolBit(bool on);
    // Bit bitOffset % 32 of word wordOffset (offsets 16-31 change nothing);
    // ErrorValueOutOfRange for a word beyond the image.
    ErrorCodes_t writeDebugBit(uint16_t wordOffset, uint16_t bitOffset, bool value);
    // Success when table has bits, else ErrorFeatureNotImplemented.
    static ErrorCodes_t offered(const SwitchTable_t& table);
    // The model's default switches (absolute words) in one message; nothing
    // and Success when the model has none.
    ErrorCodes_t applyDefaultSwitches();
    // One register message (opcode 0x0802) per default register, in order,
    // up to the first refusal, whose code is answered.
    ErrorCodes_t applyDefaultRegisters();

private:
    TravikCommandSender& sender_;
    TravikSwitchTables_t tables_;
    std::vector<uint16_t> image_;
};

#endif

#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFPGABOARDMODEL_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFPGABOARDMODEL_H

#include "devicelib/platform/simulated/SimulatedSignalGenerator.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The simulated boards' own description of an FPGA-board amplifier model:
// what the board streams and where it finds its settings in the register
// image. It is written from the model's documentation, independently of the
// device library's model classes, so that a test of a model class compares
// two separate statements of the same facts.

// The frame kinds a board can send; the number is the kind's index in
// SimulatedFpgaBoardModel::frameKinds.
enum class SimulatedFrameKind : uint8_t {
    Data = 0, // samples, each: voltage words then current words
    DataBlocked = 1, // n samples of voltages, then n samples of currents
    DataCurrentOnly = 2, // current words only; voltages come from kind 3
    VoltageOnly = 3, // one word per voltage channel
    Header = 4,
    Tail = 5,
    Auxiliary = 6
};
constexpr std::size_t SimulatedFrameKindsNum = 7;

// One kind's type word and payload length in words. A kind the model lacks
// keeps the type word 0xFFFF.
struct SimulatedFrameKindLayout {
    uint16_t typeWord = 0xFFFF;
    uint16_t lengthWords = 0;
    bool present() const { return typeWord != 0xFFFF; }
};

// A field of the 16-bit register image: `bits` bits from `firstBit` of
// `word` upwards (a field may run on into the next words). bits = 0 means
// the model has no such field.
struct SimulatedRegisterField {
    uint16_t word = 0;
    uint16_t firstBit = 0;
    uint16_t bits = 0;
    bool present() const { return bits != 0; }
    // The field's value in the image (words beyond the image read as 0).
    uint32_t read(const std::vector<uint16_t>& image) const;
    // The field's value read as a two's complement number of `bits` bits.
    int32_t readSigned(const std::vector<uint16_t>& image) const;
    // The same field `words` words further on.
    SimulatedRegisterField movedBy(uint32_t words) const;
};

// Where the per-channel holding voltages sit and how they are coded. The
// code of channel c is the 16-bit word firstWord + c * wordStep; its value in
// millivolts is (code - zeroCode) * millivoltsPerCode, the code read as two's
// complement when signedCode is set and as an unsigned number otherwise. A
// negative millivoltsPerCode describes a board that takes the negated
// voltage. millivoltsPerCode = 0: the model has no holding voltages.
struct SimulatedHoldingVoltages {
    uint16_t firstWord = 0;
    uint16_t wordStep = 1;
    bool signedCode = true;
    int32_t zeroCode = 0;
    double millivoltsPerCode = 0.0;
    bool present() const { return millivoltsPerCode != 0.0; }
    double millivolts(const std::vector<uint16_t>& image, uint32_t channel) const;
};

// Where the per-channel digital current offsets sit and how they are coded:
// the code of channel c is the 16-bit word firstWord + c * wordStep (two's
// complement when signedCode is set), worth picoampsPerCode each; the board
// adds the offset to every current reading of the channel.
// picoampsPerCode = 0: the model has no such offsets.
struct SimulatedCurrentOffsets {
    uint16_t firstWord = 0;
    uint16_t wordStep = 1;
    bool signedCode = true;
    double picoampsPerCode = 0.0;
    bool present() const { return picoampsPerCode != 0.0; }
    double picoamps(const std::vector<uint16_t>& image, uint32_t channel) const;
};

// A per-channel switch of the register image: channel c at word
// firstWord + c / 16, bit c % 16, set for on. A model without the switch
// (present = false) counts every channel as on.
struct SimulatedChannelSwitch {
    uint16_t firstWord = 0;
    bool exists = false;
    bool present() const { return exists; }
    // The switch of every channel (all on when absent).
    std::vector<bool> read(const std::vector<uint16_t>& image, uint32_t channels) const;
};

inline SimulatedChannelSwitch channelSwitchAt(uint16_t firstWord)
{
    return SimulatedChannelSwitch{firstWord, true};
}

// The current clamp of a model that offers one. The board is in current
// clamp while the modality field reads currentClampValue. Then the holding
// words hold currents: the code the holding voltage would be read from
// (SimulatedHoldingVoltages) counts picoampsPerCode of the current-clamp
// current range, and so do the protocol's values (their codes of the
// protocol layout); the current readings are coded in the same unit, the
// voltage readings in voltageMillivoltsPerCode of the current-clamp voltage
// range. The ranges' fields index the lists (the first entry when a field
// is absent or beyond its list). A channel's current stimulus flows while
// its stimulus switch and, where the model has one, its current-stimulus
// switch are on.
struct SimulatedCurrentClamp {
    SimulatedRegisterField modalityField;
    uint32_t currentClampValue = 1;
    SimulatedRegisterField currentRangeField;
    std::vector<double> picoampsPerCode;
    SimulatedRegisterField voltageRangeField;
    std::vector<double> voltageMillivoltsPerCode;
    SimulatedChannelSwitch currentStimulusSwitch;

    bool present() const
    {
        return modalityField.present() && !picoampsPerCode.empty()
            && !voltageMillivoltsPerCode.empty();
    }
    // The entry of list the field selects in image.
    static double selected(const SimulatedRegisterField& field, const std::vector<double>& list,
        const std::vector<uint16_t>& image);
};

// Where a model keeps its stimulation protocol in the register image and how
// its values are coded. The header fields are absolute; the item fields are
// counted from the item's first word, firstItemWord + j * itemWords for item
// j. Stimulus values and their steps are two's complement codes of
// millivoltsPerCode, durations unsigned codes of millisecondsPerCode (their
// steps two's complement), frequencies unsigned codes of hertzPerCode (their
// steps two's complement). The item type is 0 step, 1 ramp, 2 sine.
//
// Without a reset field the protocol starts with the protocol trigger; with
// one, the protocol stops while the bit is set and starts when a written
// image clears it. The protocol drives the voltage channels only while the
// modality field reads voltageClampValue (always when it is absent); in
// other modalities it keeps time without moving them.
struct SimulatedProtocolLayout {
    uint16_t maxItems = 0; // 0: the model runs no protocols
    SimulatedRegisterField itemsNum;
    SimulatedRegisterField sweepsNum;
    SimulatedRegisterField restValue;
    uint16_t firstItemWord = 0;
    uint16_t itemWords = 0;
    SimulatedRegisterField value0;
    SimulatedRegisterField value0Step;
    SimulatedRegisterField value1;
    SimulatedRegisterField value1Step;
    SimulatedRegisterField time0;
    SimulatedRegisterField time0Step;
    SimulatedRegisterField frequency0; // absent: no sines
    SimulatedRegisterField frequency0Step;
    SimulatedRegisterField nextItem;
    SimulatedRegisterField repetitions;
    SimulatedRegisterField applySteps;
    SimulatedRegisterField itemType;
    double millivoltsPerCode = 0.0;
    double millisecondsPerCode = 0.0;
    double hertzPerCode = 0.0;
    SimulatedRegisterField resetField;
    SimulatedRegisterField modalityField;
    uint32_t voltageClampValue = 0;

    bool present() const { return maxItems > 0 && itemWords > 0; }
};

// The state array of a model that has one: up to maxStates states, each
// holding the channels it drives at its voltage for a time, then passing on
// to its timeout state. The state count and the initial state in their
// fields; state s in the stateWords words from firstStateWord +
// stateWords * s, its voltage coded as the holding voltages are (voltage,
// with firstWord the state's first word and wordStep stateWords), its
// timeout flag, timeout (an unsigned count of secondsPerTimeoutCode) and
// timeout state in the fields counted from the state's first word. The
// channels whose enable switch is on follow the states from the state-array
// trigger on; the others keep their holding voltages. The current triggers
// of the states are not simulated.
struct SimulatedStateArray {
    uint16_t maxStates = 0; // 0: the model has no state array
    SimulatedChannelSwitch enableSwitch;
    SimulatedRegisterField statesNum;
    SimulatedRegisterField initialState;
    uint16_t firstStateWord = 0;
    uint16_t stateWords = 0;
    SimulatedHoldingVoltages voltage;
    SimulatedRegisterField timeoutFlag;
    SimulatedRegisterField timeout;
    SimulatedRegisterField timeoutState;
    double secondsPerTimeoutCode = 0.0;

    bool present() const { return maxStates > 0 && stateWords > 0; }
};

struct SimulatedFpgaBoardModel {
    std::string name; // for messages, e.g. "Harvel"
    std::string bitstreamFileName; // the design the board runs; empty: any design
    uint16_t voltageChannels = 0;
    uint16_t currentChannels = 0;

    // Framing: each frame is sync, type word, length word, payload, all
    // big-endian; frames follow one another without a gap.
    uint32_t syncWord = 0x5AA5;
    uint8_t syncBytes = 2; // 2 on the Opal Kelly modules, 4 on the USB data board
    uint32_t samplesPerFrame = 1;
    std::array<SimulatedFrameKindLayout, SimulatedFrameKindsNum> frameKinds{};

    // The register image, in 16-bit words (the module's registers hold two
    // consecutive words each, the even word in the low half).
    uint16_t registerWords = 0;

    // Sampling rate: the field's value indexes the rate table (Hz). A value
    // beyond the table stops the stream.
    SimulatedRegisterField samplingRateField;
    std::vector<double> samplingRatesHz;

    SimulatedHoldingVoltages holdingVoltages;
    // The per-channel liquid-junction compensation voltages, coded as the
    // holding voltages are; the board adds each to its channel's command
    // voltage. Absent (millivoltsPerCode = 0): none.
    SimulatedHoldingVoltages liquidJunctionVoltages;
    SimulatedCurrentOffsets currentOffsets;
    // What hangs on the current channels: channel c gets entry c when there
    // is one, otherwise a cell drawn from the board's seed.
    std::vector<SimulatedCell> cells;
    // Resolution of the voltage readings (mV per code).
    double voltageReadoutMillivoltsPerCode = 0.125;
    // Resolution of the current readings (pA per code), by the value of the
    // current-range field (the first entry when the field is absent or its
    // value is beyond the list).
    SimulatedRegisterField currentRangeField;
    std::vector<double> currentReadoutPicoampsPerCode{1.0};
    // The stimulation protocol the board plays; absent: none.
    SimulatedProtocolLayout protocol;
    // The channels' input switches (off: the channel reads the open input)
    // and stimulus switches (off: the channel applies neither holding value
    // nor protocol); absent: always on.
    SimulatedChannelSwitch inputSwitch;
    SimulatedChannelSwitch stimulusSwitch;
    // Absent: voltage clamp only.
    SimulatedCurrentClamp currentClamp;
    // Absent: no state array.
    SimulatedStateArray stateArray;

    const SimulatedFrameKindLayout& kind(SimulatedFrameKind k) const
    {
        return frameKinds[static_cast<std::size_t>(k)];
    }
    SimulatedFrameKindLayout& kind(SimulatedFrameKind k)
    {
        return frameKinds[static_cast<std::size_t>(k)];
    }

    // The data kinds the board streams: Data when present, otherwise
    // DataBlocked, otherwise DataCurrentOnly (preceded by a VoltageOnly frame
    // when that kind is present).
    SimulatedFrameKind streamedDataKind() const;

    // Checks that a board can stream this model: channels, a data kind whose
    // length matches the channel counts and samplesPerFrame, a sync width of
    // 2 or 4, type words that tell the kinds apart. Answers false with the
    // reason.
    bool validate(std::string* reason = nullptr) const;
};

} // namespace sim

#endif

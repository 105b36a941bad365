#include "devicelib/platform/simulated/SimulatedBoardModelCatalogue.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace sim {

namespace {

// The catalogue, with the built-in descriptions in it from the first use on.
struct Catalogue {
    Catalogue()
    {
        for (auto& entry : SimulatedBoardModelCatalogue::builtInDescriptions()) {
            if (entry.second.validate()) {
                models[entry.first] = std::move(entry.second);
            }
        }
    }
    std::mutex mutex;
    std::map<DeviceTypes_t, SimulatedFpgaBoardModel> models;
};

Catalogue& catalogue()
{
    static Catalogue c;
    return c;
}

// The protocol layout of the 384-channel patch-clamp board, which the
// voltage-clamp-only boards share with their own positions: item count,
// sweeps and rest value in the three words from itemsNumWord, item j in the
// 16 words from firstItemWord + 16 j (first value, its step, second value
// and its step as 32-bit two's complement from words 0, 2, 4 and 6, the
// duration as an unsigned 32-bit count of 0.1 ms from word 8 and its step
// from word 10, the next item in word 13, the repetitions in word 14, and
// in word 15 the per-repetition steps (bit 0) and the item type (bits
// 2-5)), values in millivoltsPerCode; no modality field.
SimulatedProtocolLayout patchClampProtocol(
    uint16_t itemsNumWord, uint16_t firstItemWord, double millivoltsPerCode)
{
    SimulatedProtocolLayout p;
    p.maxItems = 15;
    p.itemsNum = {itemsNumWord, 0, 16};
    p.sweepsNum = {static_cast<uint16_t>(itemsNumWord + 1), 0, 16};
    p.restValue = {static_cast<uint16_t>(itemsNumWord + 2), 0, 16};
    p.firstItemWord = firstItemWord;
    p.itemWords = 16;
    p.value0 = {0, 0, 32};
    p.value0Step = {2, 0, 32};
    p.value1 = {4, 0, 32};
    p.value1Step = {6, 0, 32};
    p.time0 = {8, 0, 32};
    p.time0Step = {10, 0, 32};
    p.nextItem = {13, 0, 16};
    p.repetitions = {14, 0, 16};
    p.applySteps = {15, 0, 1};
    p.itemType = {15, 2, 4};
    p.millivoltsPerCode = millivoltsPerCode;
    p.millisecondsPerCode = 0.1;
    return p;
}

// The protocol layout of the 10 MHz amplifiers on Opal Kelly modules:
// protocols of up to 20 items started by the protocol trigger; item count,
// sweeps and rest value in words 15-17, item j in the 12 words from
// 18 + 12 j: first value, its step, second value and its step as 16-bit
// two's complement words 0-3 (millivoltsPerCode, negative for a board that
// takes the negated voltage), the duration (a sine's frequency) as an
// unsigned 32-bit count of periods of the 10.08 MHz clock from word 4 and
// its step from word 6, the next item in word 9, the repetitions in word 10,
// and in word 11 the per-repetition steps (bit 0) and the item type (bits
// 2-5); no modality field.
SimulatedProtocolLayout tenMegahertzProtocol(double millivoltsPerCode)
{
    constexpr double clockHz = 10080000.0;
    SimulatedProtocolLayout p;
    p.maxItems = 20;
    p.itemsNum = {15, 0, 16};
    p.sweepsNum = {16, 0, 16};
    p.restValue = {17, 0, 16};
    p.firstItemWord = 18;
    p.itemWords = 12;
    p.value0 = {0, 0, 16};
    p.value0Step = {1, 0, 16};
    p.value1 = {2, 0, 16};
    p.value1Step = {3, 0, 16};
    p.time0 = {4, 0, 32};
    p.time0Step = {6, 0, 32};
    p.frequency0 = {4, 0, 32};
    p.frequency0Step = {6, 0, 32};
    p.nextItem = {9, 0, 16};
    p.repetitions = {10, 0, 16};
    p.applySteps = {11, 0, 1};
    p.itemType = {11, 2, 4};
    p.millivoltsPerCode = millivoltsPerCode;
    p.millisecondsPerCode = 1000.0 / clockHz;
    p.hertzPerCode = clockHz / 4294967296.0;
    return p;
}

// The state array of the four-channel 10 MHz amplifier: up to 20 states,
// enabled per channel by word 3 (bit c), the state count and the initial
// state in words 278 and 279, state s in the 8 words from firstStateWord +
// 8 s: its voltage coded as the holding voltages (counted down from 40000
// in 0.0625 mV), the timeout flag in bit 0 of word 1, the timeout as an
// unsigned 32-bit count of periods of the 10.08 MHz clock from word 2 and
// the timeout state in word 4.
SimulatedStateArray korvilStateArray(uint16_t firstStateWord)
{
    SimulatedStateArray a;
    a.maxStates = 20;
    a.enableSwitch = channelSwitchAt(3);
    a.statesNum = {278, 0, 16};
    a.initialState = {279, 0, 16};
    a.firstStateWord = firstStateWord;
    a.stateWords = 8;
    a.voltage.firstWord = firstStateWord;
    a.voltage.wordStep = 8;
    a.voltage.signedCode = false;
    a.voltage.zeroCode = 40000;
    a.voltage.millivoltsPerCode = -0.0625;
    a.timeoutFlag = {1, 0, 1};
    a.timeout = {2, 0, 32};
    a.timeoutState = {4, 0, 16};
    a.secondsPerTimeoutCode = 1.0 / 10080000.0;
    return a;
}

// One 16-bit two's complement word per channel from firstWord.
SimulatedHoldingVoltages voltageWords(uint16_t firstWord, double millivoltsPerCode)
{
    SimulatedHoldingVoltages v;
    v.firstWord = firstWord;
    v.wordStep = 1;
    v.signedCode = true;
    v.millivoltsPerCode = millivoltsPerCode;
    return v;
}

SimulatedCurrentOffsets currentOffsetWords(uint16_t firstWord, double picoampsPerCode)
{
    SimulatedCurrentOffsets o;
    o.firstWord = firstWord;
    o.wordStep = 1;
    o.signedCode = true;
    o.picoampsPerCode = picoampsPerCode;
    return o;
}

// The form every board on an Opal Kelly module here shares: `channels`
// voltage and as many current channels; frames with the 16-bit sync word,
// a data frame (type 0) carrying one sample of every channel as the
// voltages followed by the currents; a register image of registerWords
// words with the sampling-rate index in word 0 bits 3-6 (ratesHz) and the
// current range index in word 10 bits 0-3.
SimulatedFpgaBoardModel opalKellyBoard(const char* name, const char* bitstreamFileName,
    uint16_t channels, uint16_t registerWords, std::vector<double> ratesHz)
{
    SimulatedFpgaBoardModel m;
    m.name = name;
    m.bitstreamFileName = bitstreamFileName;
    m.voltageChannels = channels;
    m.currentChannels = channels;
    m.syncWord = 0x5AA5;
    m.syncBytes = 2;
    m.samplesPerFrame = 1;
    m.kind(SimulatedFrameKind::Data) = {0, static_cast<uint16_t>(2 * channels)};
    m.registerWords = registerWords;
    m.samplingRateField = {0, 3, 4};
    m.samplingRatesHz = std::move(ratesHz);
    m.currentRangeField = {10, 0, 4};
    return m;
}

// After the data frame, a 4-word header, a 1-word tail and an auxiliary
// frame of auxiliaryWords words, each announced by the type word where the
// one before ends.
void headerTailAndAuxiliary(SimulatedFpgaBoardModel& m, uint16_t auxiliaryWords)
{
    const uint16_t header = m.kind(SimulatedFrameKind::Data).lengthWords;
    m.kind(SimulatedFrameKind::Header) = {header, 4};
    m.kind(SimulatedFrameKind::Tail) = {static_cast<uint16_t>(header + 4), 1};
    m.kind(SimulatedFrameKind::Auxiliary) = {static_cast<uint16_t>(header + 5), auxiliaryWords};
}

// The 192-channel lipid-bilayer amplifier running "Quarro_ZQ1c_V01.bit": 192
// voltage and 192 current channels, a 6-word header (type 384) and a 2-word
// auxiliary frame (type 390), no tail. A 1660-word register image: rates of
// 1.220703125, 4.8828125, 9.765625, 19.53125, 50, 100 and 200 kHz, current
// ranges of 200 pA, 2 nA, 20 nA and 200 nA full scale over 32768 codes, the
// holding voltages from word 508 (0.125 mV) and the liquid-junction voltages
// from word 700 (100 mV over 1024 codes), the current offsets from word 1468
// (in codes of the 200 pA range). Voltage readings of 0.125 mV. Protocols of
// up to 15 items started by the protocol trigger: item count, sweeps and
// rest value in words 73-75, item j in the 16 words from 76 + 16 j laid out
// as on the 384-channel patch-clamp board, values in 0.125 mV; voltage clamp
// only. The stimulus switches from word 24, a bit per channel.
SimulatedFpgaBoardModel quarroDescription()
{
    SimulatedFpgaBoardModel m = opalKellyBoard("Quarro", "Quarro_ZQ1c_V01.bit", 192, 1660,
        {1220.703125, 4882.8125, 9765.625, 19531.25, 50000.0, 100000.0, 200000.0});
    m.kind(SimulatedFrameKind::Header) = {384, 6};
    m.kind(SimulatedFrameKind::Auxiliary) = {390, 2};
    m.holdingVoltages = voltageWords(508, 0.125);
    m.liquidJunctionVoltages = voltageWords(700, 100.0 / 1024.0);
    m.currentOffsets = currentOffsetWords(1468, 200.0 / 32768.0);
    m.voltageReadoutMillivoltsPerCode = 0.125;
    m.currentReadoutPicoampsPerCode
        = {200.0 / 32768.0, 2000.0 / 32768.0, 20000.0 / 32768.0, 200000.0 / 32768.0};
    m.protocol = patchClampProtocol(73, 76, 0.125);
    m.stimulusSwitch = channelSwitchAt(24);
    return m;
}

// The 384-channel nanopore amplifier running "Pellin_V02.bit": 384 voltage
// and 384 current channels, a 4-word header (type 768), a 1-word tail (type
// 772) and an auxiliary frame of auxiliaryWords words (type 773). A
// 3064-word register image: rates ratesHz, current ranges of 4000 nA and
// 200 nA full scale over 32767 codes, the holding voltages from word 328
// and the liquid-junction voltages from word 2680 (1 mV), the current
// offsets from word 2296 (in codes of the 200 nA range the board starts
// with). Voltage readings of 1 mV. Protocols of up to 15 items started by
// the protocol trigger: item count, sweeps and rest value in words 85-87,
// item j in the 16 words from 88 + 16 j laid out as on the 384-channel
// patch-clamp board, values in 1 mV; voltage clamp only. The stimulus
// switches from word 36 and the input switches from word 60, a bit per
// channel.
SimulatedFpgaBoardModel pellinDescription(std::vector<double> ratesHz, uint16_t auxiliaryWords)
{
    SimulatedFpgaBoardModel m
        = opalKellyBoard("Pellin", "Pellin_V02.bit", 384, 3064, std::move(ratesHz));
    headerTailAndAuxiliary(m, auxiliaryWords);
    m.holdingVoltages = voltageWords(328, 1.0);
    m.liquidJunctionVoltages = voltageWords(2680, 1.0);
    m.currentOffsets = currentOffsetWords(2296, 200000.0 / 32767.0);
    m.voltageReadoutMillivoltsPerCode = 1.0;
    m.currentReadoutPicoampsPerCode = {4000000.0 / 32767.0, 200000.0 / 32767.0};
    m.protocol = patchClampProtocol(85, 88, 1.0);
    m.stimulusSwitch = channelSwitchAt(36);
    m.inputSwitch = channelSwitchAt(60);
    return m;
}

// The single-channel 10 MHz amplifier on the USB data board: one voltage and
// one current channel; frames with a 32-bit sync word carrying 1024 samples
// as 1024 voltages followed by 1024 currents (type 0, 2048 words), a 6-word
// header (type 2048) and a 2-word auxiliary frame (type 2054). A 260-word
// register image: the sampling-rate index in word 0 bits 1-4 (40, 20, 10,
// 5, 2.5 and 1.25 MHz), the holding voltage in word 254 (two's complement,
// 0.0625 mV). Voltage readings of 0.0625 mV, current readings of
// 100 nA / 32767 per code. Protocols of up to 15 items, stopped while word 0
// bit 6 is set and started when a written image clears it: item count,
// sweeps and rest value in words 11-13, item j in the 16 words from
// 14 + 16 j laid out as on the 384-channel patch-clamp board, values in
// 0.0625 mV.
SimulatedFpgaBoardModel sabrelDescription()
{
    SimulatedFpgaBoardModel m;
    m.name = "Sabrel";
    m.voltageChannels = 1;
    m.currentChannels = 1;
    m.syncWord = 0x5AA55AA5;
    m.syncBytes = 4;
    m.samplesPerFrame = 1024;
    m.kind(SimulatedFrameKind::DataBlocked) = {0, 2048};
    m.kind(SimulatedFrameKind::Header) = {2048, 6};
    m.kind(SimulatedFrameKind::Auxiliary) = {2054, 2};
    m.registerWords = 260;
    m.samplingRateField = {0, 1, 4};
    m.samplingRatesHz = {40e6, 20e6, 10e6, 5e6, 2.5e6, 1.25e6};
    m.holdingVoltages = voltageWords(254, 0.0625);
    m.voltageReadoutMillivoltsPerCode = 0.0625;
    m.currentReadoutPicoampsPerCode = {100000.0 / 32767.0};
    m.protocol = patchClampProtocol(11, 14, 0.0625);
    m.protocol.resetField = {0, 6, 1};
    return m;
}

// The patch-clamp boards of the Harvel line: a 4-word header, a 1-word tail
// and a 1-word auxiliary frame after the data frame; voltage-clamp current
// ranges of 10, 40, 40 and 400 nA full scale over 32768 codes; the holding
// voltages from holdingWord and the liquid-junction voltages from
// liquidJunctionWord (0.125 mV); the current offsets from currentOffsetWord
// (in codes of the 10 nA range). Voltage readings of 0.125 mV. Protocols of
// up to 15 items, started by the protocol trigger: item count, sweeps and
// rest value in the three words from itemsNumWord, item j in the 16 words
// that follow them, values in 0.125 mV. The clamping modality in word 0
// bits 7-8, 0 for voltage clamp and 1 for current clamp; in current clamp
// currents of 8 nA full scale over 4096 codes (range field word 10 bits
// 8-11) and voltage readings of 1 V full scale over 32768 codes (range
// field word 10 bits 12-15). A bit per channel for the stimulus switches
// from stimulusWord, the input switches from inputWord and the
// current-stimulus switches from currentStimulusWord.
SimulatedFpgaBoardModel patchClampBoard(const char* name, const char* bitstreamFileName,
    uint16_t channels, uint16_t registerWords, std::vector<double> ratesHz, uint16_t holdingWord,
    uint16_t liquidJunctionWord, uint16_t currentOffsetWord, uint16_t itemsNumWord,
    uint16_t stimulusWord, uint16_t inputWord, uint16_t currentStimulusWord)
{
    SimulatedFpgaBoardModel m
        = opalKellyBoard(name, bitstreamFileName, channels, registerWords, std::move(ratesHz));
    headerTailAndAuxiliary(m, 1);
    m.holdingVoltages = voltageWords(holdingWord, 0.125);
    m.liquidJunctionVoltages = voltageWords(liquidJunctionWord, 0.125);
    m.currentOffsets = currentOffsetWords(currentOffsetWord, 10000.0 / 32768.0);
    m.voltageReadoutMillivoltsPerCode = 0.125;
    m.currentReadoutPicoampsPerCode
        = {10000.0 / 32768.0, 40000.0 / 32768.0, 40000.0 / 32768.0, 400000.0 / 32768.0};
    m.protocol = patchClampProtocol(itemsNumWord, static_cast<uint16_t>(itemsNumWord + 3), 0.125);
    m.protocol.modalityField = {0, 7, 2};
    m.protocol.voltageClampValue = 0;
    m.stimulusSwitch = channelSwitchAt(stimulusWord);
    m.inputSwitch = channelSwitchAt(inputWord);
    SimulatedCurrentClamp& clamp = m.currentClamp;
    clamp.modalityField = {0, 7, 2};
    clamp.currentClampValue = 1;
    clamp.currentRangeField = {10, 8, 4};
    clamp.picoampsPerCode = {8000.0 / 4096.0};
    clamp.voltageRangeField = {10, 12, 4};
    clamp.voltageMillivoltsPerCode = {1000.0 / 32768.0};
    clamp.currentStimulusSwitch = channelSwitchAt(currentStimulusWord);
    return m;
}

// The 384-channel patch-clamp amplifier running "Harvel_V04.bit": frames of
// 768 words (type 0), the header, tail and auxiliary frame at types 768, 772
// and 773; a 4888-word image with rates of 5, 10, 20, 40 and 80 kHz, the
// holding voltages from word 448, the liquid-junction voltages from word
// 4504, the current offsets from word 2752, the protocol from word 205, the
// stimulus, input and current-stimulus switches from words 36, 60 and 180.
SimulatedFpgaBoardModel harvelDescription()
{
    return patchClampBoard("Harvel", "Harvel_V04.bit", 384, 4888,
        {5000.0, 10000.0, 20000.0, 40000.0, 80000.0}, 448, 4504, 2752, 205, 36, 60, 180);
}

// The 384-channel patch-clamp amplifier running register protocol 1
// ("Harvel_V02.bit"): the reference amplifier's frames, rates, ranges and
// protocol words in a 4504-word image that has no stimulus-half block, so
// that the readout offsets start at word 2368 and the liquid-junction
// voltages at word 4120.
SimulatedFpgaBoardModel harvelFirstProtocolDescription()
{
    SimulatedFpgaBoardModel m = harvelDescription();
    m.bitstreamFileName = "Harvel_V02.bit";
    m.registerWords = 4504;
    m.currentOffsets.firstWord = 2368;
    m.liquidJunctionVoltages.firstWord = 4120;
    return m;
}

// The 384-channel patch-clamp amplifier with the earlier firmware
// "Harvel_V03.bit": the reference amplifier's board.
SimulatedFpgaBoardModel harvelFirmware3Description()
{
    SimulatedFpgaBoardModel m = harvelDescription();
    m.bitstreamFileName = "Harvel_V03.bit";
    return m;
}

// The 384-channel patch-clamp amplifier with the firmware "Harvel_V05.bit":
// the reference amplifier's board, with protocols stopped while word 4 bit
// 14 is set and started when a written image clears it.
SimulatedFpgaBoardModel harvelFirmware5Description()
{
    SimulatedFpgaBoardModel m = harvelDescription();
    m.bitstreamFileName = "Harvel_V05.bit";
    m.protocol.resetField = {4, 14, 1};
    return m;
}

// The 384-channel patch-clamp amplifier with the firmware "Harvel_V06.bit",
// register protocol 5: the fw 5 board with a 6-word header (type 768), no
// tail and a 2-word auxiliary frame (type 774).
SimulatedFpgaBoardModel harvelFirmware6Description()
{
    SimulatedFpgaBoardModel m = harvelFirmware5Description();
    m.bitstreamFileName = "Harvel_V06.bit";
    m.kind(SimulatedFrameKind::Header) = {768, 6};
    m.kind(SimulatedFrameKind::Tail) = {};
    m.kind(SimulatedFrameKind::Auxiliary) = {774, 2};
    return m;
}

// The 384-channel voltage-clamp amplifier ("Harvel_V03.1.bit"): the
// reference amplifier's frames, rates and 4888-word image, always in voltage
// clamp (no modality field). The current range code in word 10 bits 0-3 is
// 0 for 10 nA, 1 for 40 nA and 3 for 400 nA full scale over 32768 codes.
// Protocols stop while word 4 bit 14 is set.
SimulatedFpgaBoardModel tormidDescription()
{
    SimulatedFpgaBoardModel m = harvelDescription();
    m.name = "Tormid";
    m.bitstreamFileName = "Harvel_V03.1.bit";
    m.protocol.modalityField = {};
    m.currentClamp = {};
    m.protocol.resetField = {4, 14, 1};
    return m;
}

// The single-chip test board of the ZQ3ab amplifier ("TB_ZQ3ab_V02.bit"): 8
// voltage and 8 current channels; frames of 16 words (type 0), the header,
// tail and auxiliary frame at types 16, 20 and 21; a 360-word image with
// rates of 6.25, 12.5, 25, 50, 100 and 200 kHz, the holding voltages from
// word 264, the liquid-junction voltages from word 351, the current offsets
// from word 312, the protocol from word 21, the stimulus, input and
// current-stimulus switches in words 13, 14 and 19; protocols stopped while
// word 4 bit 14 is set.
SimulatedFpgaBoardModel testBoardZq3abDescription()
{
    SimulatedFpgaBoardModel m = patchClampBoard("TestBoardZQ3ab", "TB_ZQ3ab_V02.bit", 8, 360,
        {6250.0, 12500.0, 25000.0, 50000.0, 100000.0, 200000.0}, 264, 351, 312, 21, 13, 14, 19);
    m.protocol.resetField = {4, 14, 1};
    return m;
}

// The boards built on revision c of the ZQ3 chip: the patch-clamp boards'
// ranges, offsets, protocol items and switches with the clamping modality in
// word 0 bits 9-10 (0 for voltage clamp, 1 for current clamp), current-clamp
// currents of 8 nA and 2 nA full scale over 4096 codes and current-clamp
// voltage readings of 250 mV full scale over 32768 codes.
SimulatedFpgaBoardModel zq3cBoard(const char* name, const char* bitstreamFileName,
    uint16_t channels, uint16_t registerWords, std::vector<double> ratesHz, uint16_t holdingWord,
    uint16_t liquidJunctionWord, uint16_t currentOffsetWord, uint16_t itemsNumWord,
    uint16_t stimulusWord, uint16_t inputWord, uint16_t currentStimulusWord)
{
    SimulatedFpgaBoardModel m = patchClampBoard(name, bitstreamFileName, channels, registerWords,
        std::move(ratesHz), holdingWord, liquidJunctionWord, currentOffsetWord, itemsNumWord,
        stimulusWord, inputWord, currentStimulusWord);
    m.protocol.modalityField = {0, 9, 2};
    m.currentClamp.modalityField = {0, 9, 2};
    m.currentClamp.picoampsPerCode = {8000.0 / 4096.0, 2000.0 / 4096.0};
    m.currentClamp.voltageMillivoltsPerCode = {250.0 / 32768.0};
    return m;
}

// The 384-channel patch-clamp amplifier on the ZQ3c chip
// ("Harvel_ZQ3c_V01.bit"): frames of 768 words (type 0), a 6-word header
// (type 768) and a 2-word auxiliary frame (type 774), no tail; a 5272-word
// image with rates of 5, 10, 20, 40 and 80 kHz, the holding voltages from
// word 544, the liquid-junction voltages from word 4888, the current
// offsets from word 3040, the protocol item count in word 301 and the items
// from word 304, the stimulus, input and current-stimulus switches from
// words 36, 60 and 276.
SimulatedFpgaBoardModel harvelZq3cDescription()
{
    SimulatedFpgaBoardModel m = zq3cBoard("Harvel", "Harvel_ZQ3c_V01.bit", 384, 5272,
        {5000.0, 10000.0, 20000.0, 40000.0, 80000.0}, 544, 4888, 3040, 301, 36, 60, 276);
    m.kind(SimulatedFrameKind::Header) = {768, 6};
    m.kind(SimulatedFrameKind::Tail) = {};
    m.kind(SimulatedFrameKind::Auxiliary) = {774, 2};
    return m;
}

// The single-chip test board of the ZQ3c chip, loaded with
// bitstreamFileName (the ZQ3c or the ZQ3d design): 8 voltage and 8 current
// channels; frames of 16 words (type 0), the header, tail and auxiliary
// frame at types 16, 20 and 21; a 370-word image with rates of 5, 10, 20,
// 40, 80 and 160 kHz, the holding voltages from word 268, the
// liquid-junction voltages from word 361, the current offsets from word
// 320, the protocol item count in word 25 and the items from word 28, the
// stimulus, input and current-stimulus switches in words 13, 14 and 23;
// protocols stopped while word 4 bit 14 is set.
SimulatedFpgaBoardModel testBoardZq3cdDescription(const char* bitstreamFileName)
{
    SimulatedFpgaBoardModel m = zq3cBoard("TestBoardZQ3cd", bitstreamFileName, 8, 370,
        {5000.0, 10000.0, 20000.0, 40000.0, 80000.0, 160000.0}, 268, 361, 320, 25, 13, 14, 23);
    m.protocol.resetField = {4, 14, 1};
    return m;
}

// The four-channel 10 MHz amplifier on an Opal Kelly module running
// "Korvil_V04.bit": 4 voltage and 4 current channels; frames with the 16-bit
// sync word of 256 samples, each a voltage frame (type 0) of the latest
// reading of the 4 voltage channels followed by a current frame (type 4) of
// 256 samples of the 4 current channels; a 4-word header (type 1028), a
// 1-word tail (type 1032) and a 1-word auxiliary frame (type 1033). A
// 440-word register image: the sampling-rate index in word 0 bits 3-6
// (26.67, 13.33, 6.67, 3.33, 1.67 and 0.83 MHz), the holding voltages in
// words 258-261 as codes counted down from 40000 in 0.0625 mV, the
// liquid-junction voltages in words 6-9 (the negated voltage, two's
// complement of 0.0625 mV), the current offsets in words 266-269 (two's
// complement, 100 nA over 32767 codes). Voltage readings of 0.0625 mV,
// current readings of 100 nA / 32767 per code. The stimulus switches in word
// 13, a bit per channel. The protocols of the 10 MHz amplifiers with values
// of the negated voltage in 0.0625 mV (the first voltage range).
SimulatedFpgaBoardModel korvilDescription()
{
    SimulatedFpgaBoardModel m;
    m.name = "Korvil";
    m.bitstreamFileName = "Korvil_V04.bit";
    m.voltageChannels = 4;
    m.currentChannels = 4;
    m.syncWord = 0x5AA5;
    m.syncBytes = 2;
    m.samplesPerFrame = 256;
    m.kind(SimulatedFrameKind::VoltageOnly) = {0, 4};
    m.kind(SimulatedFrameKind::DataCurrentOnly) = {4, 1024};
    m.kind(SimulatedFrameKind::Header) = {1028, 4};
    m.kind(SimulatedFrameKind::Tail) = {1032, 1};
    m.kind(SimulatedFrameKind::Auxiliary) = {1033, 1};
    m.registerWords = 440;
    m.samplingRateField = {0, 3, 4};
    m.samplingRatesHz = {80e6 / 3.0, 40e6 / 3.0, 20e6 / 3.0, 10e6 / 3.0, 5e6 / 3.0, 2.5e6 / 3.0};
    m.holdingVoltages = voltageWords(258, -0.0625);
    m.holdingVoltages.signedCode = false;
    m.holdingVoltages.zeroCode = 40000;
    m.liquidJunctionVoltages = voltageWords(6, -0.0625);
    m.currentOffsets = currentOffsetWords(266, 100000.0 / 32767.0);
    m.voltageReadoutMillivoltsPerCode = 0.0625;
    m.currentReadoutPicoampsPerCode = {100000.0 / 32767.0};
    m.stimulusSwitch = channelSwitchAt(13);
    m.protocol = tenMegahertzProtocol(-0.0625);
    m.stateArray = korvilStateArray(280);
    return m;
}

// The later revisions of the four-channel 10 MHz amplifier: the PCB V01
// board's frames, rates and voltage fields with their own bitstream, in a
// 442-word image.
SimulatedFpgaBoardModel korvilRevisionDescription(const char* bitstreamFileName)
{
    SimulatedFpgaBoardModel m = korvilDescription();
    m.bitstreamFileName = bitstreamFileName;
    m.registerWords = 442;
    m.stateArray = korvilStateArray(282);
    return m;
}

// A later revision of the four-channel 10 MHz amplifier whose design has no
// state array.
SimulatedFpgaBoardModel withoutStateArray(SimulatedFpgaBoardModel m)
{
    m.stateArray = {};
    return m;
}

// The dual-channel 10 MHz amplifier running bitstreamFileName: the
// four-channel board's rates and frame types with 2 voltage and 2 current
// channels and 512 samples a frame (a voltage frame of 2 words, a current
// frame of 1024 words); a 360-word image with the holding voltages in words
// 258-259 as codes counted up from 40000 in 0.0625 mV, the liquid-junction
// voltages in words 6-7 and the current offsets in words 348-349 (two's
// complement); protocol values of the voltage itself.
SimulatedFpgaBoardModel dunselDescription(const char* bitstreamFileName)
{
    SimulatedFpgaBoardModel m = korvilDescription();
    m.name = "Dunsel";
    m.bitstreamFileName = bitstreamFileName;
    m.voltageChannels = 2;
    m.currentChannels = 2;
    m.samplesPerFrame = 512;
    m.kind(SimulatedFrameKind::VoltageOnly) = {0, 2};
    m.registerWords = 360;
    m.holdingVoltages.millivoltsPerCode = 0.0625;
    m.liquidJunctionVoltages.millivoltsPerCode = 0.0625;
    m.currentOffsets.firstWord = 348;
    m.protocol.millivoltsPerCode = 0.0625;
    m.stateArray = {};
    return m;
}

} // namespace

std::vector<std::pair<DeviceTypes_t, SimulatedFpgaBoardModel>>
SimulatedBoardModelCatalogue::builtInDescriptions()
{
    // One entry per imitated model, each written from the model's
    // documentation (channels, frames, rate table and field, holding
    // voltages, readout resolutions).
    return {
        {TypeQuarro_ZQ1c_prot_v01_fw_v01, quarroDescription()},
        {TypePellin_V01,
            pellinDescription({6250.0, 12500.0, 25000.0, 50000.0, 100000.0, 200000.0}, 2)},
        {TypePellin_SR7p5kHz_V01,
            pellinDescription({7500.0, 15000.0, 30000.0, 60000.0, 120000.0}, 1)},
        {TypeHarvel_prot_v01_fw_v02, harvelFirstProtocolDescription()},
        {TypeHarvel_prot_v04_fw_v03, harvelFirmware3Description()},
        {TypeHarvel_prot_v04_fw_v04, harvelDescription()},
        {TypeHarvel_prot_v04_fw_v05, harvelFirmware5Description()},
        {TypeHarvel_prot_v05_fw_v06, harvelFirmware6Description()},
        {TypeTormid_prot_v04_fw_v03, tormidDescription()},
        {TypeHarvel_ZQ3c_prot_v06_fw_v01, harvelZq3cDescription()},
        {TypeTestBoardZq3ab, testBoardZq3abDescription()},
        {TypeTestBoardZq3c, testBoardZq3cdDescription("TB_ZQ3c_V01.bit")},
        {TypeTestBoardZq3d, testBoardZq3cdDescription("TB_ZQ3d_V01.bit")},
        {TypeDunsel_PCBV01_V02, dunselDescription("Dunsel_V0_6_pcbV1.bit")},
        {TypeDunsel_PCBV02_V02, dunselDescription("Dunsel_V0_6_pcbV2.bit")},
        {TypeKorvil_PCBV01_V03, korvilDescription()},
        {TypeKorvil_PCBV03_V04, korvilRevisionDescription("Korvil_V07.bit")},
        {TypeKorvil_SB_PCBV01_V05,
            withoutStateArray(korvilRevisionDescription("Korvil_SB_V01.bit"))},
        {TypeKorvil_QuadAnalog_PCBV01_V05,
            withoutStateArray(korvilRevisionDescription("Korvil_quad_analog_V08.bit"))},
        {TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05,
            withoutStateArray(korvilRevisionDescription("Korvil_quad_analog_digv01_V08.bit"))},
        {TypeSabrel_V01, sabrelDescription()},
    };
}

bool SimulatedBoardModelCatalogue::add(DeviceTypes_t type, const SimulatedFpgaBoardModel& model)
{
    if (!model.validate()) {
        return false;
    }
    Catalogue& c = catalogue();
    const std::lock_guard<std::mutex> lock(c.mutex);
    c.models[type] = model;
    return true;
}

bool SimulatedBoardModelCatalogue::remove(DeviceTypes_t type)
{
    Catalogue& c = catalogue();
    const std::lock_guard<std::mutex> lock(c.mutex);
    return c.models.erase(type) != 0;
}

bool SimulatedBoardModelCatalogue::find(DeviceTypes_t type, SimulatedFpgaBoardModel& model)
{
    Catalogue& c = catalogue();
    const std::lock_guard<std::mutex> lock(c.mutex);
    const auto it = c.models.find(type);
    if (it == c.models.end()) {
        return false;
    }
    model = it->second;
    return true;
}

} // namespace sim

#include "devicelib/platform/simulated/SimulatedFtdiAmplifierCatalogue.h"

#include <string>
#include <utility>
#include <vector>

namespace sim {

namespace {

// The single-channel voltage-clamp amplifier with its newest firmware: one
// voltage and one current reading per sample, data and commands on chip
// channel B, the SPI EEPROM on A, no FPGA boot; seven rates; two switch
// words, the current range in bits 11-13 of word 0; registers in blocks of
// 8 per channel, the six compensation registers 0-5 and the holding voltage
// (a 32-bit code of 1 mV) in 8 and 9; voltage readings of 1 mV that leave
// the holding voltage out (the host adds it back), current
// readings of the range's maximum / 32768; reported offsets of 100/1024 mV
// per code with zero at 512, one report per channel every second while it
// streams (every model built on this one reports so).
SimulatedFtdiAmplifierModel singleChannelAmplifier()
{
    SimulatedFtdiAmplifierModel m;
    m.name = "MirelZq1D";
    m.deviceVersion = 7;
    m.deviceSubversion = 1;
    m.fwVersion = 133;
    m.dataChannel = 'B';
    m.spiChannel = 'A';
    m.needsBoot = false;
    m.channels = 1;
    m.maxHostPayloadWords = 26;
    m.maxDataPayloadWords = 122;
    m.samplingRatesHz = {1220.703125, 4882.8125, 9765.625, 19531.25, 50000.0, 100000.0, 200000.0};
    m.switchWordsNum = 2;
    m.registerStride = 8;
    m.compensationRegisters = {0, 1, 2, 3, 4, 5};
    m.holdingVoltageRegister = 8;
    m.holdingMillivoltsPerCode = 1.0;
    m.voltageReadingsLeaveOutHolding = true;
    m.voltageMillivoltsPerCode = 1.0;
    m.currentPicoampsPerCode = 200.0 / 32768.0;
    // clang-format off
    m.currentRanges = {
        // word  mask    bits    pA per code
        {0,      0x3800, 0x0000, 200.0 / 32768.0},     // +-200 pA
        {0,      0x3800, 0x1000, 2000.0 / 32768.0},    // +-2 nA
        {0,      0x3800, 0x1800, 20000.0 / 32768.0},   // +-20 nA
        {0,      0x3800, 0x3800, 200000.0 / 32768.0},  // +-200 nA
    };
    // clang-format on
    m.offsetZeroCode = 512.0;
    m.offsetMillivoltsPerCode = 100.0 / 1024.0;
    m.offsetReportPeriodMs = 1000;
    // Protocols in steps of 1 mV and 0.1 ms; no sine items.
    m.protocolMillivoltsPerCode = 1.0;
    m.protocolMillisecondsPerCode = 0.1;
    m.protocolHertzPerCode = 0.0;
    m.protocolSineOffered = false;
    return m;
}

// An older firmware of the same board: another firmware version in the
// EEPROM, the same wiring and tables.
SimulatedFtdiAmplifierModel singleChannelRevision(int32_t fwVersion)
{
    SimulatedFtdiAmplifierModel m = singleChannelAmplifier();
    m.fwVersion = fwVersion;
    return m;
}

// The V03 board wired to the chip's other channel: data and commands on A,
// the SPI EEPROM on B.
SimulatedFtdiAmplifierModel crossWiredAmplifier()
{
    SimulatedFtdiAmplifierModel m = singleChannelRevision(132);
    m.dataChannel = 'A';
    m.spiChannel = 'B';
    return m;
}

// Current clamp as the single-channel boards switch it: the voltage and
// the current stimulus bits of word `word`, the holding current in
// register `holdingCurrentRegister` and the next one, membrane readings of
// 700 x 2^-15 mV (the current ranges are the model's).
void withCurrentClamp(SimulatedFtdiAmplifierModel& m, uint16_t word, uint16_t voltageStimulusMask,
    uint16_t currentStimulusMask, uint16_t holdingCurrentRegister)
{
    m.voltageStimulusSwitch = {true, word, voltageStimulusMask};
    m.currentStimulusSwitch = {true, word, currentStimulusMask};
    m.holdingCurrentRegister = holdingCurrentRegister;
    m.clampVoltageMillivoltsPerCode = 700.0 / 32768.0;
}

// The single-channel ZQ1F amplifier (4D, 4E and 4F builds, every revision):
// voltage clamp, zero-current and current clamp; the wiring, rates and
// reported offsets of the ZQ1D board; two switch words with the current
// range in bits 11-13 of word 0 (bits 6-8 hold the correction range);
// registers in blocks of 11 per channel, the seven compensation registers
// 0-6, the voltage readout selection in 9 (1: the membrane potential), the
// holding voltage (a 32-bit code of 1 mV) in 11 and 12. Current clamp: the
// voltage stimulus in bit 1 of word 1 ("VC_Input"), the current stimulus
// in bit 2 ("CC_StimEN"), the current range in bit 5 (+-2500 pA or
// +-100 nA in 2^-15 steps of 2500 pA x 1.5 and 100 nA x 1.5), the holding
// current in registers 13 and 14, membrane readings of 700 x 2^-15 mV.
SimulatedFtdiAmplifierModel zq1fAmplifier(
    const std::string& name, int32_t deviceVersion, int32_t deviceSubversion, int32_t fwVersion)
{
    SimulatedFtdiAmplifierModel m = singleChannelAmplifier();
    m.name = name;
    m.deviceVersion = deviceVersion;
    m.deviceSubversion = deviceSubversion;
    m.fwVersion = fwVersion;
    m.registerStride = 11;
    m.compensationRegisters = {0, 1, 2, 3, 4, 5, 6};
    m.holdingVoltageRegister = 11;
    m.readoutOffered = true;
    m.readoutRegister = 9;
    m.membraneReadoutValue = 1;
    withCurrentClamp(m, 1, 0x0002, 0x0004, 13);
    // clang-format off
    m.clampCurrentRanges = {
        // word  mask    bits    pA per code
        {1,      0x0020, 0x0000, 0.11444091796875},  // +-2500 pA
        {1,      0x0020, 0x0020, 4.57763671875},     // +-100 nA
    };
    // clang-format on
    return m;
}

// The single-channel amplifier on the ZQ2 "E" chip: the wiring and rates of
// the ZQ1D board; three switch words with the current range in bits 11-13
// of word 0 (+-300 pA, 3 nA, 30 nA, 300 nA); registers in blocks of 12, the
// eight compensation registers 0-7, the voltage readout selection in 10,
// the holding voltage in 12 and 13 as a 32-bit code of 500 x 1.5 / 32768 mV,
// the code size of the voltage readings too; reported offsets of the same
// size with zero at 32768. Current clamp: the stimulus bits and current
// ranges of the ZQ1F boards, the holding current in registers 14 and 15.
SimulatedFtdiAmplifierModel zq2eAmplifier()
{
    SimulatedFtdiAmplifierModel m = singleChannelAmplifier();
    const double millivoltsPerCode = 500.0 * 1.5 / 32768.0;
    m.name = "MirelZq2E";
    m.deviceVersion = 254;
    m.deviceSubversion = 9;
    m.fwVersion = 128;
    m.switchWordsNum = 3;
    m.registerStride = 12;
    m.compensationRegisters = {0, 1, 2, 3, 4, 5, 6, 7};
    m.holdingVoltageRegister = 12;
    m.holdingMillivoltsPerCode = millivoltsPerCode;
    m.voltageMillivoltsPerCode = millivoltsPerCode;
    m.currentPicoampsPerCode = 300.0 / 32768.0;
    // clang-format off
    m.currentRanges = {
        // word  mask    bits    pA per code
        {0,      0x3800, 0x0000, 300.0 / 32768.0},     // +-300 pA
        {0,      0x3800, 0x1000, 3000.0 / 32768.0},    // +-3 nA
        {0,      0x3800, 0x1800, 30000.0 / 32768.0},   // +-30 nA
        {0,      0x3800, 0x3800, 300000.0 / 32768.0},  // +-300 nA
    };
    // clang-format on
    m.readoutOffered = true;
    m.readoutRegister = 10;
    m.membraneReadoutValue = 1;
    m.offsetZeroCode = 32768.0;
    m.offsetMillivoltsPerCode = millivoltsPerCode;
    m.protocolMillivoltsPerCode = millivoltsPerCode;
    withCurrentClamp(m, 1, 0x0002, 0x0004, 14);
    // clang-format off
    m.clampCurrentRanges = {
        // word  mask    bits    pA per code
        {1,      0x0020, 0x0000, 0.11444091796875},  // +-2500 pA
        {1,      0x0020, 0x0020, 4.57763671875},     // +-100 nA
    };
    // clang-format on
    return m;
}

// The single-channel amplifier on the ZQ2 "F" chip: four switch words with
// the current range in bits 0-2 of word 1; registers in blocks of 12, the
// voltage readout selection in 2, the eight compensation registers 4-11,
// the holding voltage in 12 and 13 as a 32-bit code of 500 x 2.2 / 32768 mV;
// reported offsets of 1100 / 32768 mV with zero at 32768. Current clamp:
// the voltage stimulus in bit 1 of word 3 ("VC_EN2"), the current stimulus
// in bit 3 ("CC_StimEN"), the current range in bit 13 of word 0 (+-2500 pA
// or +-100 nA in 2^-15 steps scaled by 2.2), the holding current in 14 and
// 15.
SimulatedFtdiAmplifierModel zq2fAmplifier()
{
    SimulatedFtdiAmplifierModel m = zq2eAmplifier();
    const double millivoltsPerCode = 500.0 / 32768.0 * 1.1 / 0.5;
    m.name = "MirelZQ2F";
    m.deviceVersion = 7;
    m.deviceSubversion = 4;
    m.fwVersion = 129;
    m.switchWordsNum = 4;
    m.compensationRegisters = {4, 5, 6, 7, 8, 9, 10, 11};
    m.readoutRegister = 2;
    m.holdingMillivoltsPerCode = millivoltsPerCode;
    m.voltageMillivoltsPerCode = millivoltsPerCode;
    m.protocolMillivoltsPerCode = millivoltsPerCode;
    m.offsetMillivoltsPerCode = 1100.0 / 32768.0;
    // clang-format off
    m.currentRanges = {
        // word  mask    bits    pA per code
        {1,      0x0007, 0x0000, 300.0 / 32768.0},     // +-300 pA
        {1,      0x0007, 0x0002, 3000.0 / 32768.0},    // +-3 nA
        {1,      0x0007, 0x0003, 30000.0 / 32768.0},   // +-30 nA
        {1,      0x0007, 0x0007, 300000.0 / 32768.0},  // +-300 nA
    };
    // clang-format on
    withCurrentClamp(m, 3, 0x0002, 0x0008, 14);
    // clang-format off
    m.clampCurrentRanges = {
        // word  mask    bits    pA per code
        {0,      0x2000, 0x0000, 2500.0 / 32768.0 * 2.2},    // +-2500 pA
        {0,      0x2000, 0x2000, 100000.0 / 32768.0 * 2.2},  // +-100 nA
    };
    // clang-format on
    return m;
}

// The four-channel amplifier on the ZQ2 "F" chip: the single-channel ZQ2F
// board's wiring, rates, code sizes, registers (blocks of 12 per channel,
// the eight compensation registers 4-11, the holding voltage in 12 and 13)
// and current ranges (bits 0-2 of word 1, shared by the channels), with
// four channels and seven switch words (three device-wide, one per channel:
// word 3 + c holds the stimulus bits of channel c and its stimulus switch,
// bit 13 "Protocol_EN").
SimulatedFtdiAmplifierModel fenraZq2fAmplifier()
{
    SimulatedFtdiAmplifierModel m = zq2fAmplifier();
    m.name = "FenraZq2F";
    m.deviceVersion = 10;
    m.deviceSubversion = 1;
    m.fwVersion = 135;
    m.channels = 4;
    m.switchWordsNum = 7;
    m.channelWordsStride = 1;
    m.stimulusSwitch = {true, 3, 0x2000};
    return m;
}

// The four- or eight-channel ZQ2 amplifier built for the partner instrument:
// the ZQ2F board's ranges and code sizes on every channel; three
// device-wide switch words and one per channel; rates of 1.25 to 204.8 kHz;
// registers in blocks of 15 per channel, the voltage readout selection in
// 2, the eight compensation registers 4-11 and the holding voltage in 12 and
// 13 of a channel's block.
SimulatedFtdiAmplifierModel partnerZq2Amplifier(
    const std::string& name, uint16_t channels, int32_t deviceSubversion, int32_t fwVersion)
{
    SimulatedFtdiAmplifierModel m = zq2fAmplifier();
    m.name = name;
    m.deviceVersion = 10;
    m.deviceSubversion = deviceSubversion;
    m.fwVersion = fwVersion;
    m.channels = channels;
    m.switchWordsNum = static_cast<uint16_t>(3 + channels);
    m.registerStride = 15;
    m.samplingRatesHz = {1250.0, 5000.0, 10000.0, 20000.0, 51200.0, 102400.0, 204800.0};
    m.channelWordsStride = 1;
    m.stimulusSwitch = {true, 3, 0x2000};
    return m;
}

// The amplifiers on the ZQ3 chips, four or eight channels: two device-wide
// switch words and one per channel, the current range in bits 7-8 of word 0
// (+-10, 40, 40 and 400 nA); registers in blocks of `stride` per channel,
// the voltage readout selection in 2, the six compensation registers 4-9
// and the holding voltage in 10 and 11 as a 32-bit code of 0.125 mV, the
// code size of the voltage readings too, which leave the holding voltage
// out as on the ZQ2 boards (the host adds it back); reported offsets of
// 0.125 mV with zero at 32768; protocols in steps of 0.125 mV and 0.1 ms.
// Word 2 + c holds channel c's switches: its input (bit 0,
// "CH1_Input_SW"), voltage stimulus (bit 2, "CH1_VC_SW"), current stimulus
// (bit 4, "CH1_CC_StimEN") and stimulus switch (bit 12, "CH1_ProtocolEN");
// in current clamp the holding current is in registers 12 and 13, in steps
// of 1.953125 pA (+-8000 pA), the membrane readings in steps of
// 0.030517578125 mV.
SimulatedFtdiAmplifierModel zq3Amplifier(const std::string& name, uint16_t channels,
    uint16_t stride, std::vector<double> ratesHz, int32_t deviceSubversion)
{
    SimulatedFtdiAmplifierModel m = singleChannelAmplifier();
    const double millivoltsPerCode = 0.125;
    m.name = name;
    m.deviceVersion = 10;
    m.deviceSubversion = deviceSubversion;
    m.fwVersion = 129;
    m.channels = channels;
    m.switchWordsNum = static_cast<uint16_t>(2 + channels);
    m.registerStride = stride;
    m.compensationRegisters = {4, 5, 6, 7, 8, 9};
    m.samplingRatesHz = std::move(ratesHz);
    m.holdingVoltageRegister = 10;
    m.holdingMillivoltsPerCode = millivoltsPerCode;
    m.voltageReadingsLeaveOutHolding = true;
    m.voltageMillivoltsPerCode = millivoltsPerCode;
    m.currentPicoampsPerCode = 10000.0 / 32768.0;
    // clang-format off
    m.currentRanges = {
        // word  mask    bits    pA per code
        {0,      0x0180, 0x0000, 10000.0 / 32768.0},   // +-10 nA
        {0,      0x0180, 0x0080, 40000.0 / 32768.0},   // +-40 nA
        {0,      0x0180, 0x0100, 40000.0 / 32768.0},   // +-40 nA
        {0,      0x0180, 0x0180, 400000.0 / 32768.0},  // +-400 nA
    };
    // clang-format on
    m.readoutOffered = true;
    m.readoutRegister = 2;
    m.membraneReadoutValue = 1;
    m.offsetZeroCode = 32768.0;
    m.offsetMillivoltsPerCode = millivoltsPerCode;
    m.protocolMillivoltsPerCode = millivoltsPerCode;
    m.protocolMillisecondsPerCode = 0.1;
    m.channelWordsStride = 1;
    m.inputSwitch = {true, 2, 0x0001};
    m.stimulusSwitch = {true, 2, 0x1000};
    m.voltageStimulusSwitch = {true, 2, 0x0004};
    m.currentStimulusSwitch = {true, 2, 0x0010};
    m.holdingCurrentRegister = 12;
    m.clampCurrentPicoampsPerCode = 1.953125;
    m.clampVoltageMillivoltsPerCode = 0.030517578125;
    return m;
}

// The zq3ab amplifiers: rates of 6.25 to 200 kHz, blocks of 13 registers.
SimulatedFtdiAmplifierModel zq3abAmplifier(uint16_t channels, int32_t deviceSubversion)
{
    return zq3Amplifier("GorskDurvane", channels, 13,
        {6250.0, 12500.0, 25000.0, 50000.0, 100000.0, 200000.0}, deviceSubversion);
}

// The Artix-7 boards: data and commands on chip channel A, the SPI EEPROM
// and the FPGA's boot lines on B; a PCBV01 board answers only once the boot
// pattern loaded its FPGA.
SimulatedFtdiAmplifierModel onArtix7Board(
    SimulatedFtdiAmplifierModel m, bool needsBoot, int32_t deviceSubversion, int32_t fwVersion)
{
    m.deviceSubversion = deviceSubversion;
    m.fwVersion = fwVersion;
    m.dataChannel = 'A';
    m.spiChannel = 'B';
    m.needsBoot = needsBoot;
    return m;
}

// The zq3cd amplifiers: eight channels, rates of 5 to 160 kHz, blocks of 14
// registers; in current clamp two current ranges in bit 9 of word 1
// (+-8000 pA in steps of 1.953125 pA, +-2000 pA in steps of 0.48828125 pA)
// and membrane readings in steps of 0.00762939453125 mV.
SimulatedFtdiAmplifierModel zq3cdAmplifier(bool needsBoot, int32_t deviceSubversion)
{
    SimulatedFtdiAmplifierModel m = onArtix7Board(
        zq3Amplifier("GorskDurvane", 8, 14, {5000.0, 10000.0, 20000.0, 40000.0, 80000.0, 160000.0},
            deviceSubversion),
        needsBoot, deviceSubversion, 129);
    // clang-format off
    m.clampCurrentRanges = {
        // word  mask    bits    pA per code
        {1,      0x0200, 0x0000, 1.953125},    // +-8000 pA
        {1,      0x0200, 0x0200, 0.48828125},  // +-2000 pA
    };
    // clang-format on
    m.clampVoltageMillivoltsPerCode = 0.00762939453125;
    return m;
}

} // namespace

const std::vector<std::pair<DeviceTypes_t, SimulatedFtdiAmplifierModel>>&
SimulatedFtdiAmplifierCatalogue::descriptions()
{
    static const std::vector<std::pair<DeviceTypes_t, SimulatedFtdiAmplifierModel>> table = {
        {TypeMirelZQ1D_V04, singleChannelAmplifier()},
        {TypeMirelZQ1D_V03, singleChannelRevision(132)},
        {TypeMirelZQ1D_V02, singleChannelRevision(131)},
        {TypeMirelZQ1D_V01, singleChannelRevision(130)},
        {TypeMirelZQ1D_V00, singleChannelRevision(129)}, {TypeMirelWenz, crossWiredAmplifier()},
        // clang-format off
        {TypeMirelZQ1F_4D_PCBV03_V04,           zq1fAmplifier("MirelZq1F_4D", 7, 5, 140)},
        {TypeMirelZQ1F_4D_PCBV03_V03,           zq1fAmplifier("MirelZq1F_4D_PCBV03_V03", 7, 5, 138)},
        {TypeMirelZQ1F_4D_PCBV03_V02,           zq1fAmplifier("MirelZq1F_4D_PCBV03_V02", 7, 5, 136)},
        {TypeMirelZQ1F_4D_PCBV02_V04,           zq1fAmplifier("MirelZq1F_4D_PCBV02_V04", 7, 2, 139)},
        {TypeMirelZQ1F_4D_PCBV02_V03,           zq1fAmplifier("MirelZq1F_4D_PCBV02_V03", 7, 2, 137)},
        {TypeMirelZQ1F_4D_PCBV02_V02,           zq1fAmplifier("MirelZq1F_4D_PCBV02_V02", 7, 2, 135)},
        {TypeMirelZQ1F_4D_PCBV02_V01,           zq1fAmplifier("MirelZq1F_4D_PCBV02_V01", 7, 2, 133)},
        {TypeMirelZQ1F_4E_PCBV03_V04,           zq1fAmplifier("MirelZq1F_4E_PCBV03_V04", 7, 6, 137)},
        {TypeMirelZQ1F_4E_PCBV03_V03,           zq1fAmplifier("MirelZq1F_4E_PCBV03_V03", 7, 6, 135)},
        {TypeMirelZQ1F_4E_PCBV03_V02,           zq1fAmplifier("MirelZq1F_4E_PCBV03_V02", 7, 6, 133)},
        {TypeMirelZQ1F_4E_PCBV02_V04,           zq1fAmplifier("MirelZq1F_4E_PCBV02_V04", 7, 3, 136)},
        {TypeMirelZQ1F_4E_PCBV02_V03,           zq1fAmplifier("MirelZq1F_4E_PCBV02_V03", 7, 3, 134)},
        {TypeMirelZQ1F_4E_PCBV02_V02,           zq1fAmplifier("MirelZq1F_4E_PCBV02_V02", 7, 3, 132)},
        {TypeMirelZQ1F_4E_PCBV02_V01,           zq1fAmplifier("MirelZq1F_4E_PCBV02_V01", 7, 3, 130)},
        {TypeMirelZQ1F_4E_PCBV02_V00,           zq1fAmplifier("MirelZq1F_4E_PCBV02_V00", 254, 10, 129)},
        {TypeMirelZQ1F_4F_PCBV01_AnalogOut_V01, zq1fAmplifier("MirelZq1F_4F_AnalogOut_V01", 7, 9, 129)},
        {TypeMirelZQ1F_4F_PCBV03_V04,           zq1fAmplifier("MirelZq1F_4F_V04", 7, 8, 130)},
        {TypeMirelZQ1F_4F_PCBV02_V04,           zq1fAmplifier("MirelZq1F_4F_V04", 7, 10, 131)},
        {TypeMirelZQ1F_4F_PCBV03_V03,           zq1fAmplifier("MirelZq1F_4F_V03", 7, 8, 129)},
        {TypeMirelZQ2E,                         zq2eAmplifier()},
        {TypeMirelZQ2F,                         zq2fAmplifier()},
        {TypeFenraZQ2F,                         fenraZq2fAmplifier()},
        {TypeFenraDurvane,                      partnerZq2Amplifier("FenraDurvane", 4, 2, 134)},
        {TypeGorskDurvane,                      partnerZq2Amplifier("GorskDurvane", 8, 3, 129)},
        {TypeFenraDurvane_zq3ab,                zq3abAmplifier(4, 5)},
        {TypeGorskDurvane_zq3ab,                zq3abAmplifier(8, 6)},
        {TypeGorskDurvane_zq3ab_artix7_PCBV02_V02, onArtix7Board(zq3abAmplifier(8, 10), false, 10, 131)},
        {TypeGorskDurvane_zq3ab_artix7_PCBV02_V01, onArtix7Board(zq3abAmplifier(8, 10), false, 10, 129)},
        {TypeGorskDurvane_zq3ab_artix7_PCBV01,  onArtix7Board(zq3abAmplifier(8, 8), true, 8, 129)},
        {TypeGorskDurvane_zq3cd_artix7_PCBV02,  zq3cdAmplifier(false, 14)},
        {TypeGorskDurvane_zq3cd_artix7_PCBV01,  zq3cdAmplifier(true, 12)},
        // clang-format on
    };
    return table;
}

bool SimulatedFtdiAmplifierCatalogue::find(DeviceTypes_t type, SimulatedFtdiAmplifierModel& model)
{
    for (const auto& entry : descriptions()) {
        if (entry.first == type) {
            model = entry.second;
            return true;
        }
    }
    return false;
}

} // namespace sim

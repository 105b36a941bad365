#include "devicelib/platform/simulated/SimulatedFtdiAmplifierCatalogue.h"

namespace tavu {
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
// per code with zero at 512.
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

} // namespace

const std::vector<std::pair<DeviceTypes_t, SimulatedFtdiAmplifierModel>>&
SimulatedFtdiAmplifierCatalogue::descriptions()
{
    static const std::vector<std::pair<DeviceTypes_t, SimulatedFtdiAmplifierModel>> table = {
        {TypeMirelZQ1D_V04, singleChannelAmplifier()},
        {TypeMirelZQ1D_V03, singleChannelRevision(132)},
        {TypeMirelZQ1D_V02, singleChannelRevision(131)},
        {TypeMirelZQ1D_V01, singleChannelRevision(130)},
        {TypeMirelZQ1D_V00, singleChannelRevision(129)},
        {TypeMirelWenz, crossWiredAmplifier()},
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
} // namespace tavu

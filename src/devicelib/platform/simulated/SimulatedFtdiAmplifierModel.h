#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFTDIAMPLIFIERMODEL_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFTDIAMPLIFIERMODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// What a simulated FTDI amplifier knows of the model it imitates, written
// from the model's description (never from its class), so that a test and
// the code it tests cannot share a fault.
struct SimulatedFtdiAmplifierModel {
    std::string name;
    // The identity the chip's EEPROM holds: device version, device
    // subversion, firmware version.
    int32_t deviceVersion = 0;
    int32_t deviceSubversion = 0;
    int32_t fwVersion = 0;
    // The chip channel that carries the amplifier's byte stream, the one
    // whose serial engine reaches the board's SPI EEPROM, and whether the
    // board's FPGA waits for the boot pattern before it answers.
    char dataChannel = 'B';
    char spiChannel = 'A';
    bool needsBoot = false;
    // Switch words of one opcode 0x0801 frame.
    uint16_t switchWordsNum = 0;
    // Registers of the compensation values, relative to a channel's block
    // (channel c's register is c * registerStride + the entry).
    std::vector<uint16_t> compensationRegisters;
    // The reported voltage offset: the code of zero and mV per code, and
    // how often the amplifier reports it while it streams (0: never).
    double offsetZeroCode = 0.0;
    double offsetMillivoltsPerCode = 0.0;
    uint32_t offsetReportPeriodMs = 0;
    // Channels; every channel has a voltage and a current reading.
    uint16_t channels = 1;
    // Largest payload of a frame the host may send; a longer length is not
    // a frame.
    uint16_t maxHostPayloadWords = 1;
    // Largest payload of a data frame the amplifier sends: counter (two
    // words), whole samples (voltage then current word per channel) and the
    // count word.
    uint16_t maxDataPayloadWords = 3;
    // Rates selected by index with the sampling-rate opcode (0x0401).
    std::vector<double> samplingRatesHz;
    // The opcodes the amplifier acknowledges (0x8001 with the message id).
    std::vector<uint16_t> acknowledgedOpcodes = defaultAcknowledgedOpcodes();

    // Registers (opcode 0x0802, pairs of address and value): channel c's
    // register of a value is c * registerStride + the value's register for
    // channel 0.
    uint16_t registerStride = 1;
    // Holding voltage of channel c: the signed 32-bit code whose low half is
    // in its register and whose high half is in the next one, times
    // holdingMillivoltsPerCode. The liquid-junction voltage travels in the
    // same code.
    uint16_t holdingVoltageRegister = 0;
    double holdingMillivoltsPerCode = 0.0625;
    // The voltage readings leave the holding voltage out (the host adds it
    // back): they show the command voltage less the holding voltage.
    bool voltageReadingsLeaveOutHolding = false;
    // Voltage-clamp current offset of channel c: the signed 16-bit value of
    // its register times currentOffsetPicoampsPerCode, added to every current
    // reading of the channel. A model without it leaves the size at 0.
    uint16_t currentOffsetRegister = 0;
    double currentOffsetPicoampsPerCode = 0.0;
    // Code sizes of the readings.
    double voltageMillivoltsPerCode = 0.0625;
    double currentPicoampsPerCode = 1.0;

    // Ranges: the code size of a reading chosen by bits of the switch words
    // (0x0801). An option is in force when word `word` of the last switch
    // words, masked with `mask`, equals `bits`; the first option in force
    // sets the code size, and with none in force (or none listed) the code
    // size above holds.
    struct SwitchedCodeSize {
        uint16_t word = 0;
        uint16_t mask = 0;
        uint16_t bits = 0;
        double perCode = 0.0;
    };
    // pA per code of the current readings, mV per code of the voltage
    // readings.
    std::vector<SwitchedCodeSize> currentRanges;
    std::vector<SwitchedCodeSize> voltageRanges;

    // Readout: a register (0x0802) that selects what the voltage readings
    // show. While it holds membraneReadoutValue they show the membrane
    // potential of the cell on the channel (the current-clamp readout),
    // otherwise the command voltage. A model without a readout selection
    // leaves readoutOffered false.
    bool readoutOffered = false;
    uint16_t readoutRegister = 0;
    uint16_t membraneReadoutValue = 1;

    // Switches of a channel, each one bit of the switch words (0x0801):
    // channel c's bit is in word c * channelWordsStride + word. A switch
    // that is not present, or whose word the last switch words do not
    // reach, counts as set.
    struct ChannelSwitch {
        bool present = false;
        uint16_t word = 0;
        uint16_t mask = 0;
    };
    uint16_t channelWordsStride = 0;
    // Set: the channel's input is connected (clear: the open input).
    ChannelSwitch inputSwitch;
    // Set: the channel applies its holding value and the protocol (clear:
    // the cell sees 0 mV, or no current in current clamp).
    ChannelSwitch stimulusSwitch;
    // Set: the amplifier drives the voltage (voltage clamp). Clear on
    // channel 0: current clamp on every channel, where the holding
    // currents and a current protocol are injected while the current
    // stimulus of the channel is set (clear: zero-current clamp).
    ChannelSwitch voltageStimulusSwitch;
    ChannelSwitch currentStimulusSwitch;

    // Current clamp: the holding current of channel c is the signed 32-bit
    // code in its register and the next one, in pA per code of the current
    // range in force (the first option of clampCurrentRanges in force, or
    // clampCurrentPicoampsPerCode); the current readings have that code
    // size, the voltage readings clampVoltageMillivoltsPerCode, and with
    // voltageReadingsLeaveOutHolding the current readings leave out the
    // holding current (the host adds it back).
    uint16_t holdingCurrentRegister = 0;
    double clampCurrentPicoampsPerCode = 1.0;
    std::vector<SwitchedCodeSize> clampCurrentRanges;
    double clampVoltageMillivoltsPerCode = 0.0625;

    // Protocols: a voltage structure (0x0C01), its items (0x0C02 step,
    // 0x0C03 ramp, 0x0C04 sine) and the start (0x0C05), which plays the
    // protocol into the command voltage of every channel. The code sizes of
    // the items' voltages, durations and sine frequencies; sine items play
    // only where the model offers them. A model without protocols leaves
    // protocolMillivoltsPerCode at 0 and acts on none of these opcodes.
    // A model with current clamp also plays a current structure (0x1001)
    // and its items (0x1002-0x1004, laid out as the voltage items), coded
    // in the current range in force, into the injected current; a voltage
    // protocol drives only in voltage clamp, a current one only in current
    // clamp.
    double protocolMillivoltsPerCode = 0.0;
    double protocolMillisecondsPerCode = 0.0;
    double protocolHertzPerCode = 0.0;
    bool protocolSineOffered = false;

    // Samples in one data frame.
    uint32_t samplesPerFrame() const
    {
        const uint32_t perSample = 2u * channels;
        return maxDataPayloadWords >= 3 + perSample ? (maxDataPayloadWords - 3u) / perSample : 0;
    }

    // Ping, sampling rate, switch words, registers, protocol structures and
    // items, protocol start, channel selection and output triggers.
    static std::vector<uint16_t> defaultAcknowledgedOpcodes()
    {
        return {0x0003, 0x0004, 0x0401, 0x0801, 0x0802, 0x0C01, 0x0C02, 0x0C03, 0x0C04, 0x0C05,
            0x1001, 0x1002, 0x1003, 0x1004, 0x1801, 0x1802, 0x1803, 0x1804};
    }
};

} // namespace sim

#endif

#ifndef TAVU_DEVICELIB_FTDI_TRAVIKCONNECTSEQUENCE_H
#define TAVU_DEVICELIB_FTDI_TRAVIKCONNECTSEQUENCE_H

#include "devicelib/core/ErrorCodes.h"

#include <cstdint>
#include <string>

class MessageDispatcher;

// What the connect sequence needs of an FTDI-family device beyond the
// dispatcher's operations: its threads, the two commands of the reset and
// the steps of the default configuration.
class TravikConnectLink {
public:
    // Clears the stop flag and starts the device's threads; false when a
    // thread could not be started.
    virtual bool startThreads() = 0;
    // The firmware reset (opcode 0x0803) and the ping (0x0003), each taking
    // commandMutex.
    virtual ErrorCodes_t sendFwReset() = 0;
    virtual ErrorCodes_t ping() = 0;
    // The default configuration's steps, each taking commandMutex: the
    // dispatcher's own (its default state through the family's setters),
    // the model's default switches, the protocol bit and the model's
    // default registers.
    virtual ErrorCodes_t applyDispatcherDefaults() = 0;
    virtual ErrorCodes_t applyDefaultSwitches() = 0;
    virtual ErrorCodes_t setProtocolSwitch(bool on) = 0;
    virtual ErrorCodes_t applyDefaultRegisters() = 0;

protected:
    ~TravikConnectLink() = default;
};

// The connect sequence of the FTDI amplifiers and the resets that bring a
// freshly opened amplifier to a known state. It drives the device through
// the dispatcher's public operations (so that a model's overrides take part)
// and through the link; it owns no state and takes no lock of its own.
class TravikConnectSequence {
public:
    // protocolsImplemented, hwResetDelayMs and hwResetPulseMs: the model's
    // values, read when the sequences run.
    TravikConnectSequence(MessageDispatcher& device, TravikConnectLink& link,
        const bool& protocolsImplemented, const int32_t& hwResetDelayMs,
        const int32_t& hwResetPulseMs)
        : device_(device)
        , link_(link)
        , protocolsImplemented_(protocolsImplemented)
        , hwResetDelayMs_(hwResetDelayMs)
        , hwResetPulseMs_(hwResetPulseMs)
    { }
    TravikConnectSequence(const TravikConnectSequence&) = delete;
    TravikConnectSequence& operator=(const TravikConnectSequence&) = delete;

    // Opens the link, allocates the buffers, starts the threads (before the
    // channel data: the acknowledged commands of the default configuration
    // need them), creates the channel data, applies the default
    // configuration (its result is not looked at), waits 500 ms of the
    // device clock, runs the reset sequence, then programs a voltage
    // protocol that holds 0 mV (id 0xFFFF, two items of 100 ks leading to
    // each other) and, when the model runs protocols, starts it. Answers the
    // link's or the allocation's code, ErrorDeviceConnectionFailed when a
    // thread cannot be started, the reset sequence's code, or the start's
    // (the second item's without protocols). Any failure after the link
    // opened joins the threads, frees everything and closes the link before
    // it answers, so that the same chip can be connected again.
    ErrorCodes_t connect(std::string fwPath);
    // Up to six rounds of firmware reset, its answer (0x8803) and a ping;
    // then, after hwResetDelayMs, the hardware-reset bit set and, after
    // hwResetPulseMs, cleared, each edge followed by stopProtocol. Every wait
    // is on the device clock. ErrorDeviceFwResetFailed when a round gets no
    // answer within seven empty 200 ms waits (or 1.4 s of other messages,
    // or a receive loop that has ended); ErrorDevicePingFailed after six
    // unanswered pings; ErrorDeviceHwResetFailed when either edge is
    // refused. The sample buffer it reads into is released on every path.
    ErrorCodes_t runResetSequence();
    // After 10 ms of the device clock: the dispatcher's default state, the
    // model's default switches, the protocol switch off, zero calibration
    // offsets (both kinds) on every current channel, their results not
    // looked at, then the default registers. Answers the first failure of
    // the dispatcher's step, the default switches or the registers, running
    // no later step.
    ErrorCodes_t applyDefaultConfiguration();

private:
    MessageDispatcher& device_;
    TravikConnectLink& link_;
    const bool& protocolsImplemented_;
    const int32_t& hwResetDelayMs_;
    const int32_t& hwResetPulseMs_;
};

#endif

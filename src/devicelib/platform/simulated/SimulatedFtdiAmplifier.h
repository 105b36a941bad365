#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFTDIAMPLIFIER_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDFTDIAMPLIFIER_H

#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/wire/TravikFrameParser.h"
#include "devicelib/platform/d2xx/D2xx.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifierModel.h"
#include "devicelib/platform/simulated/SimulatedProtocolPlayer.h"
#include "devicelib/platform/simulated/SimulatedSignalGenerator.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace sim {

// The amplifier behind a simulated FTDI chip's data channel: the far end of
// the framed link of the FTDI family.
//
// It takes the host's frames as they are written, checks both CRCs and
// answers:
// - a damaged payload with a nack (0x8002, payload: the message id);
// - every opcode of the model's acknowledged list with an acknowledgement
//   (0x8001, payload: the message id), and no other;
// - a firmware reset (0x0803) with 0x8803;
// - a sampling-rate selection (0x0401) by streaming data frames (0x9402) at
//   that rate from then on, paced on the device library's clock: the
//   samples due by time t are floor((t - start) * rate), and a frame goes
//   out once all its samples are due. A data frame carries the 32-bit index
//   of its first sample (low word first), the samples (per channel the
//   voltage word, then the current word, unsigned with 0x8000 as zero) and
//   the count of words before it. The voltages follow the holding voltages
//   written to the model's registers (0x0802) plus the level of a running
//   protocol; the currents follow a simple membrane model with noise and
//   spontaneous events, plus the current offsets written to the model's
//   registers. The code sizes of the readings follow the range bits of the
//   switch words (0x0801), and what the voltage readings show follows the
//   readout register, as the model description places them. The channel
//   switches of the switch words act on the simulated cell as the model
//   description places them: an input switched off reads the open input,
//   a stimulus switched off leaves the cell at 0 mV (or without injected
//   current), and the voltage stimulus switched off puts every channel in
//   current clamp, where the holding currents of the registers (and a
//   current protocol) are injected while a channel's current stimulus is
//   on, and the voltage readings show the membrane answering them;
// - a protocol structure and its items (0x0C01-0x0C04) by storing them, and
//   a start (0x0C05) by playing the stored protocol sample by sample (steps,
//   ramps, sines where the model offers them, sweeps, repetitions and
//   loops); after its last sweep the rest value holds. A new structure
//   replaces the stored protocol, and the next start the running one; a
//   current-clamp structure (0x1001) and its items (0x1002-0x1004) store a
//   current protocol on a model with current clamp, and leave nothing to
//   play on the others. A voltage protocol drives only in voltage clamp, a
//   current protocol only in current clamp.
// - while it streams, its voltage offset (0x9801: the channel, then the
//   offset's code, zeroCode + offset / mV per code) for every channel, once
//   every report period of the model's description (the membrane
//   readings carry that offset, which the host adds back). A report waits
//   for the host's acknowledgement (0x0001 with its message id) and is
//   sent again with the same id every 200 ms until it is acknowledged, five
//   times at most;
// It also sends its own pings (0x8003) when asked, and records every frame
// it received.
//
// Nothing runs on its own: the output due by the clock's time is produced
// when the host asks how many bytes wait or reads them. Output that the host
// does not read piles up to FifoBytes; beyond that the oldest bytes are
// dropped, cutting through frames.
//
// Faults, set by tests: dropped or late acknowledgements, refused frames
// (neither acted on nor acknowledged), damaged CRCs of the frames it sends, reads that hand out at most a few bytes (frames
// split across reads), short or failing writes, failing status and read
// calls. A chip that is pulled out is the chip's fault (its sessions die).
//
// Every member is safe from any thread.
class SimulatedFtdiAmplifier {
public:
    static constexpr std::size_t FifoBytes = 4u << 20;
    // The host's bytes not yet parsed (a partial frame at most).
    static constexpr uint32_t InputRingBytes = 1u << 16;

    // A frame the amplifier took from the host, with the clock's time.
    struct ReceivedFrame {
        Clock::time_point time;
        uint16_t msgId = 0;
        uint16_t opcode = 0;
        std::vector<uint16_t> payload;
    };

    enum class CrcFault { Header, Payload };

    SimulatedFtdiAmplifier(const SimulatedFtdiAmplifierModel& model, uint64_t seed);
    SimulatedFtdiAmplifier(const SimulatedFtdiAmplifier&) = delete;
    SimulatedFtdiAmplifier& operator=(const SimulatedFtdiAmplifier&) = delete;

    const SimulatedFtdiAmplifierModel& model() const { return model_; }

    // ---- The data channel, as the chip forwards the driver's calls.
    FtStatus queueStatus(uint32_t& bytes);
    FtStatus read(uint8_t* dst, uint32_t n, uint32_t& got);
    FtStatus write(const uint8_t* src, uint32_t n, uint32_t& written);
    // FtPurgeRx drops the output not yet read; FtPurgeTx drops a partial
    // host frame not yet complete.
    void purge(uint32_t mask);

    // ---- What it received and sent.
    std::vector<ReceivedFrame> receivedFrames() const;
    // The received frames of one opcode.
    std::vector<ReceivedFrame> receivedFrames(uint16_t opcode) const;
    // Host frames whose payload CRC was wrong (each answered with a nack).
    std::size_t corruptFramesReceived() const;
    std::size_t acksSent() const;
    std::size_t dataFramesSent() const;
    // Calls of queueStatus, failed or not.
    std::size_t queueStatusCalls() const;
    // The applied sampling rate (0 before the first valid selection).
    double samplingRateHz() const;
    // Register values written with 0x0802 (address -> last value taken),
    // and the last switch words (0x0801).
    std::map<uint16_t, uint16_t> registers() const;
    std::vector<uint16_t> switchWords() const;
    // The code sizes in force: mV per voltage code, pA per current code.
    double voltageMillivoltsPerCode() const;
    double currentPicoampsPerCode() const;
    // Whether the voltage readings show the membrane potential (the
    // current-clamp readout is selected).
    bool membraneReadout() const;
    // Whether the switch words put the channels in current clamp.
    bool currentClamp() const;
    // Every change of the code sizes that switch words made: the index of
    // the first sample read with the new sizes (the switch words take
    // effect between two data frames, right where their acknowledgement
    // goes out, unless it is delayed) and the sizes.
    struct CodeSizeChange {
        uint64_t firstSample = 0;
        double millivoltsPerCode = 0.0;
        double picoampsPerCode = 0.0;
    };
    std::vector<CodeSizeChange> codeSizeChanges() const;
    // Sends a ping (0x8003) now; answers its message id.
    uint16_t sendPing();
    // The voltage offset of channel c (mV; 0 at first) that the reports
    // carry and the membrane readings hold, and how often it is reported
    // while streaming (zero: never; the model's period at first).
    void setVoltageOffset(uint32_t channel, double millivolts);
    void setOffsetReportPeriod(Clock::duration period);
    // Offset reports sent, resends included, and those the host has not
    // acknowledged yet.
    std::size_t offsetReportsSent() const;
    std::size_t unacknowledgedReports() const;
    // The stored protocol (as the last structure and items made it) and
    // whether a started protocol still plays its items.
    SimulatedProtocol storedProtocol() const;
    bool protocolPlaying() const;

    // What hangs on current channel c (see SimulatedSignalGenerator), in
    // place of the cell drawn from the seed; its membrane starts settled.
    void setCell(uint32_t channel, const SimulatedCell& cell);

    // ---- Fault injection.
    // The next n acknowledgements are not sent (n < 0: none is).
    void dropAcks(int n);
    // The next n frames with this opcode (0: any) are refused: recorded as
    // received, but neither acted on nor acknowledged (n < 0: every one).
    void refuseFrames(int n, uint16_t opcode = 0);
    // Every acknowledgement goes out this long after its frame arrived.
    void setAckDelay(Clock::duration delay);
    // The next n frames sent with this opcode (0: any) get a damaged CRC.
    void corruptNextFrames(CrcFault fault, int n, uint16_t opcode = 0);
    // A read or a status answer hands out at most this many bytes (0: no
    // limit), so frames arrive in pieces.
    void setMaxBytesPerRead(uint32_t bytes);
    // The next n writes take only `bytes` bytes (a short write).
    void shortenWrites(int n, uint32_t bytes);
    // The next n calls of each kind fail with FtIoError (n < 0: every call).
    void failWrites(int n);
    void failQueueStatus(int n);
    void failReads(int n);

private:
    struct PendingFrame {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    // A report that waits for the host's acknowledgement.
    struct AwaitingAck {
        uint16_t msgId = 0;
        uint16_t code = 0;
        std::vector<uint16_t> payload;
        Clock::time_point resendAt;
        int sends = 0;
    };

    // Under the lock.
    void produceUntil(Clock::time_point now);
    void appendOutput(const std::vector<uint8_t>& bytes);
    // Frames the amplifier itself sends, with the CRC faults applied.
    std::vector<uint8_t> frame(uint16_t opcode, const std::vector<uint16_t>& payload);
    // The same with a given message id (a report sent again keeps its id).
    std::vector<uint8_t> frameWithId(
        uint16_t msgId, uint16_t opcode, const std::vector<uint16_t>& payload);
    // Sends now, or at `due` when it is later.
    void send(Clock::time_point due, std::vector<uint8_t> bytes);
    void appendDataFrame();
    // Every channel's offset report, due at `at`; and the reports due to
    // be sent again.
    void appendOffsetReports(Clock::time_point at);
    void resendAwaiting(Clock::time_point at);
    Clock::time_point nextResend() const;
    void parseInput(Clock::time_point now);
    void handleFrame(const ReceivedFrame& frame);
    void applyRegisters();
    // What the switch words and registers select: the code sizes, the
    // clamp, the holding values, the channel switches.
    void applySwitchWords();
    // The code size of the first option in force, or the fallback.
    double selectedCodeSize(
        const std::vector<SimulatedFtdiAmplifierModel::SwitchedCodeSize>& options,
        double fallback) const;
    // pA per code of the current-clamp current range in force.
    double clampPicoampsPerCode() const;
    // Whether channel c's switch is set (see ChannelSwitch).
    bool switchOn(const SimulatedFtdiAmplifierModel::ChannelSwitch& bit, uint32_t channel) const;
    // The codes each channel's readings leave out, after a change of the
    // holding values, code sizes, clamp or offsets.
    void updateLeftOutCodes();
    // Records a change of the code sizes at the next sample.
    void noteCodeSizeChange(double millivoltsPerCode, double picoampsPerCode);
    // The signed 32-bit code in registers reg (low half) and reg + 1.
    double registerCode32(uint16_t reg) const;
    enum class ProtocolKind { None, Voltage, Current };
    void storeProtocolStructure(const std::vector<uint16_t>& payload, ProtocolKind kind);
    void storeProtocolItem(uint16_t opcode, const std::vector<uint16_t>& payload);
    bool acknowledges(uint16_t opcode) const;
    static bool consumeFault(int& counter);

    const SimulatedFtdiAmplifierModel model_;
    mutable std::mutex mutex_;

    // Output: what the host can read, and frames waiting for their time.
    std::deque<uint8_t> output_;
    std::vector<PendingFrame> pending_;
    uint16_t nextMsgId_ = 0;

    // Input.
    std::vector<uint8_t> input_;
    uint32_t inputRead_ = 0;
    uint32_t inputWrite_ = 0;
    uint32_t inputUnparsed_ = 0;
    TravikFrameParser parser_;
    std::vector<ReceivedFrame> received_;
    std::size_t corruptReceived_ = 0;

    // Stream.
    bool streaming_ = false;
    double rateHz_ = 0.0;
    Clock::time_point streamStart_;
    uint64_t samplesSent_ = 0;
    std::size_t dataFrames_ = 0;
    SimulatedSignalGenerator signals_;
    // One frame's codes, sample after sample, and its stimuli.
    std::vector<int16_t> voltageCodes_;
    std::vector<int16_t> currentCodes_;
    std::vector<double> stimuli_;
    // Offset reports: per channel the offset (mV), the period, the next
    // report's time, the reports that wait for their acknowledgement.
    std::vector<double> offsetMillivolts_;
    Clock::duration offsetReportPeriod_;
    Clock::time_point nextOffsetReport_;
    std::vector<AwaitingAck> awaitingAcks_;
    std::size_t offsetReportsSent_ = 0;

    // Protocol: the one stored (a voltage or a current protocol, or none to
    // play) with the size of its value codes, and the one playing.
    SimulatedProtocol storedProtocol_;
    ProtocolKind storedKind_ = ProtocolKind::None;
    double storedUnitsPerCode_ = 0.0;
    ProtocolKind playingKind_ = ProtocolKind::None;
    SimulatedProtocolPlayer player_;

    std::map<uint16_t, uint16_t> registers_;
    // Per channel the holding voltage (mV) and current (pA) of the
    // registers.
    std::vector<double> holdingMillivolts_;
    std::vector<double> holdingPicoamps_;
    // Per channel, the codes its voltage and current readings leave out
    // (the holding value the host adds back, the reported offset).
    std::vector<long> leftOutVoltageCodes_;
    std::vector<long> leftOutCurrentCodes_;
    std::vector<uint16_t> switchWords_;
    // The code sizes in force.
    double millivoltsPerCode_;
    double picoampsPerCode_;
    bool membraneReadout_ = false;
    bool currentClamp_ = false;
    std::vector<CodeSizeChange> codeSizeChanges_;
    std::size_t acksSent_ = 0;
    std::size_t statusCalls_ = 0;

    // Faults.
    int dropAcks_ = 0;
    int refusedFrames_ = 0;
    uint16_t refusedOpcode_ = 0;
    Clock::duration ackDelay_{0};
    int headerCrcFaults_ = 0;
    uint16_t headerCrcFaultOpcode_ = 0;
    int payloadCrcFaults_ = 0;
    uint16_t payloadCrcFaultOpcode_ = 0;
    uint32_t maxBytesPerRead_ = 0;
    int shortWrites_ = 0;
    uint32_t shortWriteBytes_ = 0;
    int writeFailures_ = 0;
    int statusFailures_ = 0;
    int readFailures_ = 0;
};

} // namespace sim

#endif

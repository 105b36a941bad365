#ifndef TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDOPALKELLYMODULE_H
#define TAVU_DEVICELIB_PLATFORM_SIMULATED_SIMULATEDOPALKELLYMODULE_H

#include "devicelib/core/Clock.h"
#include "devicelib/platform/frontpanel/FrontPanel.h"
#include "devicelib/platform/simulated/SimulatedFpgaBoard.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// A simulated Opal Kelly FPGA module with an amplifier behind it, reached
// through the FrontPanel substitute.
//
// The module is listed by its serial, opens once at a time, and loads a
// design from a placeholder bitstream file (SimulatedBitstream); the design
// runs only when it is the model's own. It then holds a register image of
// the model's size: a register write {address, data} sets word 2 * address
// to the low half of data and word 2 * address + 1 to the high half. Trigger
// pulses on trigger-in 0x53 act by bit: 0 applies the written image (the
// sampling rate, holding voltages and current range take effect), 1 starts
// the protocol programmed in the written image (the voltage channels follow
// it, see SimulatedFrameStream), 3 starts the state array, 4 zaps; every
// pulse is recorded. From
// the moment the design is loaded the module streams frames of the model
// (SimulatedFrameStream) on pipe-out 0xA0, paced at the applied sampling
// rate on the device library's clock.
//
// Tests look at what the board saw (register image, writes, pulses, stream
// counters) and inject faults (here and in SimulatedFpgaBoard). Every
// member is safe from any thread.
class SimulatedOpalKellyModule : public SimulatedFpgaBoard {
public:
    static constexpr int PipeOutAddress = 0xA0;
    static constexpr int TriggerInAddress = 0x53;
    enum TriggerBit : int {
        TriggerApply = 0,
        TriggerProtocolStart = 1,
        TriggerStateArrayStart = 3,
        TriggerZap = 4
    };
    // How long a pipe read waits for data before it answers FrontPanelTimeout.
    static constexpr Clock::duration DefaultReadTimeout = std::chrono::seconds(5);

    // One okFrontPanel_WriteRegisters call as the board received it.
    struct RegisterWrite {
        Clock::time_point time;
        std::vector<FrontPanelRegisterEntry> entries;
    };
    // One trigger-in pulse.
    struct TriggerPulse {
        Clock::time_point time;
        int endpoint;
        int bit;
    };

    SimulatedOpalKellyModule(std::string serial, const SimulatedFpgaBoardModel& model,
        std::size_t fifoBytes = SimulatedFrameStream::DefaultFifoBytes);
    ~SimulatedOpalKellyModule() override;

    // ---- The board side of the FrontPanel calls. A successful open hands
    // out a session number; the other calls name it and answer
    // FrontPanelDeviceNotOpen for a session that is not (or no longer) open,
    // or FrontPanelDeviceGone for one whose module was pulled out.
    bool listed() const;
    int open(uint64_t& session);
    void close(uint64_t session);
    int configure(uint64_t session, const std::string& bitstreamPath);
    bool frontPanelEnabled(uint64_t session) const;
    int writeRegisters(uint64_t session, const FrontPanelRegisterEntry* entries, uint32_t count);
    int activateTriggerIn(uint64_t session, int endpoint, int bit);
    int64_t readPipeOut(
        uint64_t session, int endpoint, int blockSize, int64_t length, uint8_t* data);

    // ---- What the board saw.
    bool isOpen() const;
    bool isConfigured() const;
    std::string loadedDesign() const;
    // Designs loaded since construction.
    uint64_t configurations() const;
    // The register image as written, and as last applied (bit 0 pulse).
    std::vector<uint16_t> registerImage() const;
    std::vector<uint16_t> appliedImage() const;
    // The writes and pulses since the module was last closed (a close
    // clears them).
    std::vector<RegisterWrite> registerWrites() const;
    std::vector<TriggerPulse> triggerPulses() const;
    void clearLogs();

    // ---- Fault injection.
    void setOpenFails(bool fails); // open answers FrontPanelFailed
    void setConfigureFails(bool fails); // configure answers FrontPanelFailed
    void setDesignEnabled(bool enabled); // false: a loaded design never answers
    // The next `count` register writes answer `code` and change nothing.
    void failRegisterWrites(int count, int code = FrontPanelTransferFailed);
    // The next `count` pipe reads answer `code` at once.
    void failReads(int count, int code = FrontPanelTimeout);
    // The next `count` pipe reads deliver only `bytes` bytes (fewer than asked).
    void shortenReads(int count, int64_t bytes);
    // The module is lost: with FrontPanelCommunicationFailed (-1) it stays
    // listed and can be opened, but every transfer fails with -1; with
    // FrontPanelDeviceGone (-2) it is unplugged: not listed, not openable, and
    // its open session is dead (every call answers -2 until it is closed). A
    // waiting pipe read ends with the code. The stream stops.
    void loseModule(int code = FrontPanelDeviceGone);
    // The module is back with its design and registers; the stream restarts
    // empty at stream offset 0. A session killed by unplugging stays dead.
    void returnModule();
    bool isLost() const;
    void setReadTimeout(Clock::duration timeout);

    void onAttached() override;
    void onDetached() override;

protected:
    // Set ready at once, the module has booted as soon as its design
    // answers.
    bool readyNow(Clock::time_point now) override;

private:
    // 0 when the session may transfer, else the code to answer.
    int transferState(uint64_t session) const;
    int sessionState(uint64_t session) const;
    bool designAnswers() const;
    void restartStream(Clock::time_point now);
    void updateListed();

    bool attached_ = true;
    bool lost_ = false;
    // Whether the module shows in the list; kept apart from the lock so that
    // listing never waits for a pipe read that is producing frames.
    std::atomic<bool> listed_{true};
    int lostCode_ = FrontPanelDeviceGone;
    uint64_t nextSession_ = 1;
    uint64_t openSession_ = 0;
    uint64_t deadSession_ = 0;

    bool configured_ = false;
    std::string design_;
    uint64_t configurations_ = 0;
    std::vector<uint16_t> registers_;
    std::vector<uint16_t> applied_;

    std::vector<RegisterWrite> writes_;
    std::vector<TriggerPulse> pulses_;

    bool openFails_ = false;
    bool configureFails_ = false;
    bool designEnabled_ = true;
    int failedWrites_ = 0;
    int failedWriteCode_ = FrontPanelTransferFailed;
    int failedReads_ = 0;
    int failedReadCode_ = FrontPanelTimeout;
    int shortReads_ = 0;
    int64_t shortReadBytes_ = 0;
    Clock::duration readTimeout_ = DefaultReadTimeout;
};

} // namespace sim

#endif

/*
 * Answers the FrontPanel calls for one board, each under mutex_ except listed(), which reads an
 * atomic. Calls that move data pass transferState first, which checks the session, then a lost
 * module, then the design. Register writes collect in registers_; a trigger copies them to
 * applied_ or starts a protocol from them on stream_, and readPipeOut drains that stream, waiting
 * when it runs short. Changes that can matter to a waiting read end in changed(), so that it looks
 * at the state again.
 */
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"

#include "devicelib/platform/simulated/SimulatedBitstream.h"

#include <algorithm>

namespace sim {

SimulatedOpalKellyModule::SimulatedOpalKellyModule(
    std::string serial, const SimulatedFpgaBoardModel& model, std::size_t fifoBytes)
    : SimulatedFpgaBoard(serial, SimulatedBackEnd::OpalKelly, model, fifoBytes)
    , registers_(model.registerWords, 0)
    , applied_(model.registerWords, 0)
{ }

SimulatedOpalKellyModule::~SimulatedOpalKellyModule() = default;

bool SimulatedOpalKellyModule::designAnswers() const
{
    // A model without a bitstream name accepts any loaded design.
    return configured_ && designEnabled_
        && (model_.bitstreamFileName.empty() || design_ == model_.bitstreamFileName);
}

bool SimulatedOpalKellyModule::readyNow(Clock::time_point /*now*/)
{
    return designAnswers() && attached_ && !lost_;
}

int SimulatedOpalKellyModule::sessionState(uint64_t session) const
{
    // The dead session is tested first because losing or detaching the module sets openSession_ to
    // 0, and the second test would then answer "not open". Session 0 means none and is refused
    // even while openSession_ is 0 too.
    if (session != 0 && session == deadSession_) {
        return FrontPanelDeviceGone;
    }
    if (session == 0 || session != openSession_) {
        return FrontPanelDeviceNotOpen;
    }
    return FrontPanelNoError;
}

// attached_ needs no test here: onDetached ends the open session, and open refuses a module that
// is not listed.
int SimulatedOpalKellyModule::transferState(uint64_t session) const
{
    const int state = sessionState(session);
    if (state != FrontPanelNoError) {
        return state;
    }
    if (lost_) {
        return lostCode_;
    }
    if (!designAnswers()) {
        return FrontPanelNotConfigured;
    }
    return FrontPanelNoError;
}

void SimulatedOpalKellyModule::restartStream(Clock::time_point now)
{
    // The restarted stream gets applied_, not registers_, so written values that no trigger has
    // applied yet stay without effect.
    if (designAnswers() && attached_ && !lost_) {
        stream_.restart(now);
        stream_.applyImage(applied_, now);
    } else {
        stream_.halt();
    }
}

// ---- board side of the FrontPanel calls ------------------------------------

bool SimulatedOpalKellyModule::listed() const
{
    return listed_.load();
}

// Call this with mutex_ held after each change of attached_, lost_ or lostCode_; otherwise
// listed() and open() go on using the old answer.
void SimulatedOpalKellyModule::updateListed()
{
    listed_ = attached_ && !(lost_ && lostCode_ == FrontPanelDeviceGone);
}

int SimulatedOpalKellyModule::open(uint64_t& session)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set first, so that each failed open leaves the caller with a number that sessionState
    // refuses.
    session = 0;
    if (!listed_) {
        return FrontPanelDeviceNotFound;
    }
    if (openSession_ != 0) {
        return FrontPanelDeviceInUse;
    }
    if (openFails_) {
        return FrontPanelFailed;
    }
    // Numbers count up and are not reused, so a session left over from an earlier open does not
    // match a later one.
    openSession_ = nextSession_++;
    session = openSession_;
    changed();
    return FrontPanelNoError;
}

void SimulatedOpalKellyModule::close(uint64_t session)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (session != 0 && session == openSession_) {
        openSession_ = 0;
    }
    // After this the number answers "not open" instead of "gone". A dead session can exist beside
    // a newer open one: closing dead session 1 while 2 is open leaves 2 and its logs alone.
    if (session != 0 && session == deadSession_) {
        deadSession_ = 0;
    }
    // Nothing reads the module until it is opened again: its FIFO gives its
    // storage back (the bytes waiting are kept), and the log of what the
    // closed session did goes, so that a program that connects again and
    // again does not pile them up.
    if (openSession_ == 0) {
        stream_.releaseFifoStorage();
        // Swapping with an empty temporary frees the memory, where clear() would keep the
        // capacity.
        std::vector<RegisterWrite>().swap(writes_);
        std::vector<TriggerPulse>().swap(pulses_);
    }
    changed();
}

int SimulatedOpalKellyModule::configure(uint64_t session, const std::string& bitstreamPath)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Checks the session but not the design, since transferState would refuse the very call that
    // loads the first design.
    const int state = sessionState(session);
    if (state != FrontPanelNoError) {
        return state;
    }
    if (lost_) {
        return lostCode_;
    }
    if (configureFails_) {
        return FrontPanelFailed;
    }
    std::string design;
    // A file that fails here returns before any state changes, so the previous design, registers
    // and stream carry on.
    switch (SimulatedBitstream::read(bitstreamPath, design)) {
    case SimulatedBitstream::Status::Unreadable:
        return FrontPanelFileError;
    case SimulatedBitstream::Status::NotABitstream:
        return FrontPanelInvalidBitstream;
    case SimulatedBitstream::Status::Ok:
        break;
    }
    // A new design starts from a clear register image and an empty FIFO.
    configured_ = true;
    // Another model's design is stored and counted too, and the call still succeeds; restartStream
    // then halts the stream and later transfers answer FrontPanelNotConfigured.
    design_ = design;
    ++configurations_;
    std::fill(registers_.begin(), registers_.end(), 0);
    std::fill(applied_.begin(), applied_.end(), 0);
    // Comes after the images are cleared, because it applies applied_ to the new stream.
    restartStream(deviceClock().now());
    changed();
    return FrontPanelNoError;
}

bool SimulatedOpalKellyModule::frontPanelEnabled(uint64_t session) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return transferState(session) == FrontPanelNoError;
}

int SimulatedOpalKellyModule::writeRegisters(
    uint64_t session, const FrontPanelRegisterEntry* entries, uint32_t count)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const int state = transferState(session);
    if (state != FrontPanelNoError) {
        return state;
    }
    if (count > 0 && entries == nullptr) {
        return FrontPanelInvalidArgument;
    }
    // Calls refused above do not use up an injected failure.
    if (failedWrites_ > 0) {
        --failedWrites_;
        return failedWriteCode_;
    }
    // All addresses are checked before the first word is stored, so a refused call leaves the
    // image untouched. With 10 words, address 4 uses words 8 and 9 and passes; address 5 would
    // need word 11 and is refused.
    for (uint32_t i = 0; i < count; ++i) {
        if (2ull * entries[i].address + 1 >= registers_.size()) {
            return FrontPanelInvalidArgument;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const std::size_t word = 2 * static_cast<std::size_t>(entries[i].address);
        // Data 0x12345678 at address 3 puts 0x5678 in word 6 and 0x1234 in word 7.
        registers_[word] = static_cast<uint16_t>(entries[i].data & 0xFFFF);
        registers_[word + 1] = static_cast<uint16_t>(entries[i].data >> 16);
    }
    // Logs accepted writes, including empty ones. No changed() is needed, as the stream does not
    // see the written image before a trigger.
    writes_.push_back(
        {deviceClock().now(), std::vector<FrontPanelRegisterEntry>(entries, entries + count)});
    return FrontPanelNoError;
}

int SimulatedOpalKellyModule::activateTriggerIn(uint64_t session, int endpoint, int bit)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const int state = transferState(session);
    if (state != FrontPanelNoError) {
        return state;
    }
    if (endpoint != TriggerInAddress) {
        return FrontPanelInvalidEndpoint;
    }
    if (bit < 0 || bit > 31) {
        return FrontPanelInvalidArgument;
    }
    const Clock::time_point now = deviceClock().now();
    // Each accepted bit from 0 to 31 is logged, also those without an effect below, with the same
    // time the stream is given.
    pulses_.push_back({now, endpoint, bit});
    if (bit == TriggerApply) {
        // A copy, so later register writes leave the applied image alone until the next apply
        // pulse.
        applied_ = registers_;
        stream_.applyImage(applied_, now);
        changed();
    }
    if (bit == TriggerProtocolStart) {
        // Both start pulses read the written image, so their parameters need no apply pulse first.
        stream_.startProtocol(registers_, now);
        changed();
    }
    if (bit == TriggerStateArrayStart) {
        stream_.startStateArray(registers_, now);
        changed();
    }
    // A zap is recorded; the simulated amplifier keeps holding its channels.
    return FrontPanelNoError;
}

int64_t SimulatedOpalKellyModule::readPipeOut(
    uint64_t session, int endpoint, int blockSize, int64_t length, uint8_t* data)
{
    std::unique_lock<std::mutex> lock(mutex_);
    int state = transferState(session);
    if (state != FrontPanelNoError) {
        return state;
    }
    if (endpoint != PipeOutAddress) {
        return FrontPanelInvalidEndpoint;
    }
    // The length must be whole blocks: 1024 bytes in blocks of 512 pass, 1000 do not.
    if (data == nullptr || blockSize <= 0 || length <= 0 || length % blockSize != 0) {
        return FrontPanelInvalidArgument;
    }
    // An injected failure returns before the short-read count is touched, so one read does not
    // spend both.
    if (failedReads_ > 0) {
        --failedReads_;
        return failedReadCode_;
    }
    int64_t target = length;
    if (shortReads_ > 0) {
        --shortReads_;
        // Cuts the setting to between 0 and length: 1000 shortens a 4096-byte read to 1000, and -5
        // gives 0. The result need not be whole blocks.
        target = std::min(length, std::max<int64_t>(shortReadBytes_, 0));
    }

    Clock& clock = deviceClock();
    // Fixed once for the whole read, so data arriving in pieces does not extend it. The saturating
    // sum keeps a very long timeout from overflowing.
    const Clock::time_point deadline = Clock::saturatingAdd(clock.now(), readTimeout_);
    int64_t done = 0;
    for (;;) {
        const Clock::time_point now = clock.now();
        Clock::time_point wake = deadline;
        done = takeStreamBytes(data, done, target, now, deadline, wake);
        // Tested before the deadline, so a read completed right at the deadline still succeeds.
        if (done == target) {
            return done;
        }
        if (now >= deadline) {
            // The bytes taken so far are lost with the failed transfer.
            return FrontPanelTimeout;
        }
        waitForChangeUntil(lock, now, wake);
        // The session may have been closed or the module lost during the wait; the read then ends
        // with that code, not with a partial count.
        state = transferState(session);
        if (state != FrontPanelNoError) {
            return state;
        }
    }
}

// ---- what the board saw ------------------------------------------------------

bool SimulatedOpalKellyModule::isOpen() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return openSession_ != 0;
}

bool SimulatedOpalKellyModule::isConfigured() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return configured_;
}

uint64_t SimulatedOpalKellyModule::configurations() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return configurations_;
}

std::string SimulatedOpalKellyModule::loadedDesign() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return design_;
}

std::vector<uint16_t> SimulatedOpalKellyModule::registerImage() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Returned by value, so the caller's copy stays stable while other threads go on writing.
    return registers_;
}

std::vector<uint16_t> SimulatedOpalKellyModule::appliedImage() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return applied_;
}

std::vector<SimulatedOpalKellyModule::RegisterWrite>
SimulatedOpalKellyModule::registerWrites() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

std::vector<SimulatedOpalKellyModule::TriggerPulse> SimulatedOpalKellyModule::triggerPulses() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return pulses_;
}

void SimulatedOpalKellyModule::clearLogs()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    writes_.clear();
    pulses_.clear();
}

// ---- fault injection ------------------------------------------------------------

void SimulatedOpalKellyModule::setOpenFails(bool fails)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    openFails_ = fails;
}

void SimulatedOpalKellyModule::setConfigureFails(bool fails)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    configureFails_ = fails;
}

void SimulatedOpalKellyModule::setDesignEnabled(bool enabled)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Setting the same value again must not restart a running stream and drop its waiting data.
    if (designEnabled_ == enabled) {
        return;
    }
    designEnabled_ = enabled;
    restartStream(deviceClock().now());
    changed();
}

void SimulatedOpalKellyModule::failRegisterWrites(int count, int code)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A new call replaces what is left of the old count: after 3 with one spent, a call with 1
    // leaves 1, not 3.
    failedWrites_ = std::max(count, 0);
    failedWriteCode_ = code;
}

void SimulatedOpalKellyModule::failReads(int count, int code)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A read that is already waiting has passed this check and is not affected.
    failedReads_ = std::max(count, 0);
    failedReadCode_ = code;
}

void SimulatedOpalKellyModule::shortenReads(int count, int64_t bytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    shortReads_ = std::max(count, 0);
    shortReadBytes_ = bytes;
}

void SimulatedOpalKellyModule::loseModule(int code)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    lost_ = true;
    // Any code other than FrontPanelCommunicationFailed counts as unplugged.
    lostCode_ = code == FrontPanelCommunicationFailed ? FrontPanelCommunicationFailed
                                                      : FrontPanelDeviceGone;
    // After a communication failure the session stays open, so it can transfer again once
    // returnModule is called. Just one dead session is remembered; an older one answers "not
    // open".
    if (lostCode_ == FrontPanelDeviceGone && openSession_ != 0) {
        deadSession_ = openSession_;
        openSession_ = 0;
    }
    stream_.halt();
    updateListed();
    changed();
}

void SimulatedOpalKellyModule::returnModule()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!lost_) {
        return;
    }
    lost_ = false;
    // Must follow the clearing of lost_, since restartStream halts the stream of a lost module. A
    // module that is detached stays halted and unlisted here.
    restartStream(deviceClock().now());
    updateListed();
    changed();
}

bool SimulatedOpalKellyModule::isLost() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

void SimulatedOpalKellyModule::setReadTimeout(Clock::duration timeout)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Applies from the next read on; a waiting read keeps the deadline it computed.
    readTimeout_ = timeout;
}

void SimulatedOpalKellyModule::onAttached()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A repeated attach would otherwise restart the running stream.
    if (attached_) {
        return;
    }
    // Attaching does not clear lost_: a lost module stays lost until returnModule.
    attached_ = true;
    restartStream(deviceClock().now());
    updateListed();
    changed();
}

void SimulatedOpalKellyModule::onDetached()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    attached_ = false;
    // The session dies as with an unplugged module, and the host has to open again. Design and
    // registers are kept, so onAttached can resume streaming without a new configure.
    if (openSession_ != 0) {
        deadSession_ = openSession_;
        openSession_ = 0;
    }
    stream_.halt();
    updateListed();
    changed();
}

} // namespace sim

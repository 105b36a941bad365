/*
 * Plays the device side of a USB data board: handle sessions, vendor requests and bulk transfers,
 * backed by a simulated flash, an FPGA state and a register image. A vendor request starts an FPGA
 * load or opens a flash session; the bulk transfers that follow go to the command reader and the
 * sample stream while the FPGA is configured, or to the flash session while the FPGA leaves the
 * flash free. An FPGA load has no timer of its own: updateFpga() completes it when a caller next
 * looks, so it must run before fpga_ is judged. The public calls lock mutex_ and the internal
 * helpers expect it held, while the event hook runs before the lock is taken. Transfers that
 * cannot proceed wait in loops and check their session again after each wait.
 */
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"

#include "devicelib/platform/simulated/SimulatedUsbFirmwareImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace sim {

namespace {

uint32_t le32(const uint8_t* p)
{
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 does not
    // fit a signed int. Working by bytes also makes host byte order and alignment irrelevant: 01
    // 02 00 00 gives 0x0201, which is 513.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Inverse of le32(); the constructor writes with it the length word that fpgaImageIntact() reads
// back.
void putLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Turns a time into a plain integer, the form in which listedFrom_ is kept so that listed() can
// load it without the mutex.
int64_t ticks(Clock::time_point t)
{
    return t.time_since_epoch().count();
}

// The direction each request is answered in (true: in), and whether the
// code is one the board firmware knows.
bool requestDirection(uint8_t request, bool& in)
{
    // An unknown code leaves in untouched, so the caller must look at the result before it uses
    // the direction.
    switch (request) {
    case SimulatedUsbDataBoard::RequestFpgaLoadStatus:
    case SimulatedUsbDataBoard::RequestFpgaConfigured:
    case SimulatedUsbDataBoard::RequestFlashStatus:
    case SimulatedUsbDataBoard::RequestIdentity:
        in = true;
        return true;
    case SimulatedUsbDataBoard::RequestPrepareFlashAccess:
    case SimulatedUsbDataBoard::RequestFlashRead:
    case SimulatedUsbDataBoard::RequestFlashWriteEnable:
    case SimulatedUsbDataBoard::RequestFlashWrite:
    case SimulatedUsbDataBoard::RequestFlashEraseSector:
    case SimulatedUsbDataBoard::RequestFpgaLoad:
        in = false;
        return true;
    default:
        return false;
    }
}

} // namespace

// Fills the flash as a working board would have it, then powers the board up from it. A 32-bit
// register covers two 16-bit words of the image, so a model of 256 words has 128 registers;
// commands_ is built from registers_, which must therefore be initialised before it.
SimulatedUsbDataBoard::SimulatedUsbDataBoard(std::string serial,
    const SimulatedFpgaBoardModel& model, const SimulatedUsbBoardIdentity& identity,
    std::size_t fifoBytes)
    : SimulatedFpgaBoard(serial, SimulatedBackEnd::UsbDataBoard, model, fifoBytes)
    , registers_(model.registerWords / 2u)
    , listedFrom_(std::numeric_limits<int64_t>::min())
    , flash_(FlashBytes, SectorBytes, DefaultSectorEraseTime)
    , image_(model.registerWords, 0)
    , commands_(registers_)
{
    stream_.setRepeatedPeriod(RepeatedFrames);

    const std::vector<uint8_t> boot
        = SimulatedUsbFirmwareImage::make(SimulatedUsbFirmwareImage::Kind::BootImage,
            bootImageName(identity.bootImageRevision), identity.bootImageRevision);
    std::copy(boot.begin(), boot.end(), flash_.data() + BootImageAddress);

    // Layout of the board info record: bytes 0 to 2 hold the device version, subversion and
    // firmware version, byte 11 the boot image revision. handleRequest() and identity() read the
    // same offsets.
    uint8_t* record = flash_.data() + BoardInfoAddress;
    record[0] = identity.deviceVersion;
    record[1] = identity.deviceSubversion;
    record[2] = identity.fwVersion;
    // Bytes 3-10: factory data of this board, kept by every rewrite; the
    // same serial gives the same bytes.
    const uint64_t factory = seedOf(serial + "/factory");
    // Spreads the 64-bit seed over the eight bytes, lowest byte first.
    for (int i = 0; i < 8; ++i) {
        record[3 + i] = static_cast<uint8_t>(factory >> (8 * i));
    }
    record[11] = identity.bootImageRevision;

    const std::vector<uint8_t> fpga
        = SimulatedUsbFirmwareImage::make(SimulatedUsbFirmwareImage::Kind::FpgaImage,
            fpgaImageName(model.name, identity.fwVersion), identity.fwVersion);
    // The image follows a 4-byte length word; fpgaImageIntact() refuses the image unless this
    // length equals the size the image itself states.
    putLe32(flash_.data() + FpgaRecordAddress, static_cast<uint32_t>(fpga.size()));
    std::copy(fpga.begin(), fpga.end(), flash_.data() + FpgaRecordAddress + 4);

    // Must come last: powerUp() checks both images in the flash to decide on the boot loader and
    // the FPGA.
    powerUp(deviceClock().now(), false);
}

SimulatedUsbDataBoard::~SimulatedUsbDataBoard() = default;

std::string SimulatedUsbDataBoard::fpgaImageName(const std::string& modelName, uint8_t fwVersion)
{
    // A uint8_t prints as three digits at most, so the buffer has room to spare. Version 7 gives
    // "_V07", version 123 gives "_V123".
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%02u", static_cast<unsigned>(fwVersion));
    return modelName + "_V" + digits + ".bin";
}

std::string SimulatedUsbDataBoard::bootImageName(uint8_t revision)
{
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%02u", static_cast<unsigned>(revision));
    return std::string("RUXA-FX3_V") + digits + ".img";
}

// ---- internal state ---------------------------------------------------------

void SimulatedUsbDataBoard::updateListed()
{
    // present_ is derived from attached_ and lost_, so whoever changes either must call this
    // before releasing the mutex; listed() reads only present_.
    present_ = attached_ && !lost_;
}

// Call without holding mutex_, which is taken here and is not recursive.
void SimulatedUsbDataBoard::notifyHook(const Event& event)
{
    // The hook is copied under the lock and run outside it. It may therefore call the board's own
    // locking methods, and replacing the hook meanwhile does not destroy the one that is running.
    EventHook hook;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        hook = hook_;
    }
    if (hook) {
        hook(event);
    }
}

// Tells a session the board dropped (Dead) from one that was closed or never opened (Closed);
// notOpen() reports the two differently.
SimulatedUsbDataBoard::SessionState SimulatedUsbDataBoard::sessionState(uint64_t session) const
{
    if (sessions_.count(session) != 0) {
        return SessionState::Open;
    }
    if (dead_.count(session) != 0) {
        return SessionState::Dead;
    }
    return SessionState::Closed;
}

// The byte count carries the reason: -1 for a session that died with the board, 0 for one that is
// closed.
SimulatedUsbDataBoard::Transfer SimulatedUsbDataBoard::notOpen(SessionState state)
{
    return {false, state == SessionState::Dead ? -1 : 0};
}

// Moves the open sessions to dead_ rather than forgetting them, so that their handles keep
// answering Dead until close() is called for them. Transfers in a wait find this out when they
// look at their session again.
void SimulatedUsbDataBoard::killSessions()
{
    for (const auto& entry : sessions_) {
        dead_.insert(entry.first);
    }
    sessions_.clear();
    changed();
}

// Expects the mutex held. Takes everything anew from the flash: a damaged boot image leaves the
// board in its boot loader even if the caller did not ask for it, and firmware downloaded to RAM
// earlier is forgotten.
void SimulatedUsbDataBoard::powerUp(Clock::time_point now, bool intoBootLoader)
{
    killSessions();
    bootLoader_ = intoBootLoader || !bootImageIntact();
    flash_.reset();
    // The FPGA is first taken down in any case, so a skipped or impossible configuration leaves it
    // Unconfigured and the flash free.
    unconfigureFpga();
    if (fpgaAtPowerUp_ && !loadFails_ && fpgaImageIntact()) {
        configureFpga(now);
    }
    changed();
}

// Starts the FPGA with all registers zero. The time may lie in the past, as when updateFpga()
// notices late that a load is over.
void SimulatedUsbDataBoard::configureFpga(Clock::time_point at)
{
    fpga_ = FpgaState::Configured;
    std::fill(image_.begin(), image_.end(), 0);
    commands_.dropPartial();
    // A configured FPGA holds the flash, so a read or write session left open must not go on.
    flash_.stopSessions();
    stream_.restart(at);
    // Follows the restart so that the stream begins from the cleared registers and not from those
    // of the previous configuration.
    stream_.applyImage(image_, at);
}

// Leaves image_ as it is, so registerImage() still shows the last values until the next
// configureFpga() clears them. The state set here makes flashFree() true.
void SimulatedUsbDataBoard::unconfigureFpga()
{
    fpga_ = FpgaState::Unconfigured;
    commands_.dropPartial();
    stream_.halt();
}

void SimulatedUsbDataBoard::updateFpga(Clock::time_point now)
{
    // While loadHangs_ is set the state stays Loading whatever the time; once it is cleared, a
    // load whose time has passed completes at the next call.
    if (fpga_ != FpgaState::Loading || loadHangs_ || now < loadDoneAt_) {
        return;
    }
    if (!loadFails_ && fpgaImageIntact()) {
        // Uses the time the load ended, not the time of this call: a load due at 100 ms and first
        // noticed at 130 ms starts the stream at 100 ms.
        configureFpga(loadDoneAt_);
    } else {
        fpga_ = FpgaState::LoadFailed;
    }
    changed();
}

bool SimulatedUsbDataBoard::fpgaImageIntact() const
{
    const uint32_t length = le32(flash_.data() + FpgaRecordAddress);
    // The length comes from the flash and may be anything, so it is bounded before the check reads
    // that many bytes. The room is the region less the record's offset in it and the 4-byte length
    // word: a region of 1000 bytes with the record at offset 100 would hold 896.
    if (length == 0 || length > FpgaRegionBytes - (FpgaRecordAddress - BoardInfoAddress) - 4) {
        return false;
    }
    SimulatedUsbFirmwareImage::Info info;
    return SimulatedUsbFirmwareImage::check(flash_.data() + FpgaRecordAddress + 4, length,
               SimulatedUsbFirmwareImage::Kind::FpgaImage, &info)
        && info.size == length;
}

bool SimulatedUsbDataBoard::bootImageIntact() const
{
    // No length is stored for the boot image, so the check gets the whole region to look in.
    return SimulatedUsbFirmwareImage::check(flash_.data() + BootImageAddress, BootImageRegionBytes,
        SimulatedUsbFirmwareImage::Kind::BootImage);
}

// Both Loading and Configured keep the flash with the FPGA; after a failed load it is free, so
// that a new image can be written.
bool SimulatedUsbDataBoard::flashFree() const
{
    return fpga_ == FpgaState::Unconfigured || fpga_ == FpgaState::LoadFailed;
}

// Spends one count of the first armed fault that matches, in the order they were armed. A fault
// for AnyRequest armed earlier thus goes before one armed later for this very code.
bool SimulatedUsbDataBoard::takeRequestFault(uint8_t request, ArmedRequestFault& fault)
{
    for (auto it = requestFaults_.begin(); it != requestFaults_.end(); ++it) {
        if (it->count > 0 && (it->request == AnyRequest || it->request == request)) {
            // Copied before the count drops, because the entry may be erased just below; the erase
            // also ends the use of the iterator, hence the return at once.
            fault = *it;
            if (--it->count == 0) {
                requestFaults_.erase(it);
            }
            return true;
        }
    }
    return false;
}

// False means the deadline had passed before any wait. True promises no change, only that time was
// spent, so callers must test their condition again in a loop.
bool SimulatedUsbDataBoard::waitForChange(
    std::unique_lock<std::mutex>& lock, Clock::time_point deadline)
{
    const Clock::time_point now = deviceClock().now();
    if (now >= deadline) {
        return false;
    }
    waitForChangeUntil(lock, now, deadline);
    return true;
}

// Takes no lock although it may complete a load, so the mutex must be held.
bool SimulatedUsbDataBoard::streamLive(Clock::time_point now)
{
    updateFpga(now);
    return fpga_ == FpgaState::Configured;
}

// ---- vendor requests ----------------------------------------------------------

bool SimulatedUsbDataBoard::handleRequest(uint8_t request, bool in, const uint8_t* data,
    int64_t length, std::vector<uint8_t>& answer, Clock::time_point now)
{
    // A result of false reaches the host as a failed transfer. Codes sent in the wrong direction
    // fail here, before any state changes, so the cases below can rely on the direction.
    bool expectedIn = false;
    if (!requestDirection(request, expectedIn) || expectedIn != in) {
        return false;
    }
    updateFpga(now);
    // Read from the flash on each request, so a rewritten record shows at once without a power
    // cycle.
    const uint8_t* record = flash_.data() + BoardInfoAddress;
    switch (request) {
    case RequestIdentity:
        answer = {record[0], record[1], record[2], 0};
        return true;
    case RequestFpgaConfigured:
        answer = {static_cast<uint8_t>(fpga_ == FpgaState::Configured ? 1 : 0)};
        return true;
    // There are only three answers for four states: an FPGA that was never loaded reports
    // FpgaLoadFailed, just like one whose load failed.
    case RequestFpgaLoadStatus:
        switch (fpga_) {
        case FpgaState::Loading:
            answer = {FpgaLoading};
            break;
        case FpgaState::Configured:
            answer = {FpgaLoaded};
            break;
        default:
            answer = {FpgaLoadFailed};
            break;
        }
        return true;
    case RequestPrepareFlashAccess:
        // Takes the flash away from a configured or loading FPGA. If the flash is free already
        // nothing changes, so a LoadFailed state stays readable.
        if (!flashFree()) {
            unconfigureFpga();
        }
        return true;
    case RequestFpgaLoad:
        // The FPGA takes the flash to read its image.
        flash_.stopSessions();
        stream_.halt();
        fpga_ = FpgaState::Loading;
        // A request during a running load starts the time afresh. With readyAtOnce_ the load is
        // due now, and the updateFpga() below completes it within this same request unless it is
        // set to hang.
        loadDoneAt_ = readyAtOnce_ ? now : Clock::saturatingAdd(now, fpgaLoadTime_);
        ++fpgaLoads_;
        updateFpga(now);
        return true;
    default:
        break;
    }

    // Flash requests: the FX3 reaches the flash only while the FPGA leaves it.
    if (!flashFree()) {
        return false;
    }
    // Only read and write are refused here for a busy flash. Status must work then, since the host
    // polls it, and write enable and erase are passed on to the flash itself.
    const bool busy = flash_.busy(now);
    switch (request) {
    case RequestFlashStatus:
        answer = {static_cast<uint8_t>(
            (busy ? FlashBusy : 0) | (flash_.writeEnabled() ? FlashWriteEnabled : 0))};
        return true;
    case RequestFlashWriteEnable:
        flash_.enableWrite(now);
        return true;
    case RequestFlashEraseSector:
        // The payload starts with the sector address, so fewer than 4 bytes cannot be read as one.
        if (length < 4 || le32(data) >= FlashBytes) {
            return false;
        }
        flash_.eraseSector(le32(data), now);
        return true;
    case RequestFlashRead:
    case RequestFlashWrite: {
        // The payload is a 4-byte address followed by a 4-byte count.
        if (length < 8 || busy) {
            return false;
        }
        const uint32_t address = le32(data);
        const uint32_t count = le32(data + 4);
        // Added in 64 bits because a 32-bit sum could wrap: address 0xFFFFFFF0 with count 0x20
        // would give 0x10 and pass.
        if (static_cast<uint64_t>(address) + count > FlashBytes) {
            return false;
        }
        // Only opens the session; the bytes themselves move through bulkIn() or bulkOut().
        flash_.openSession(request == RequestFlashWrite, address, count);
        return true;
    }
    default:
        return false;
    }
}

// ---- command messages -----------------------------------------------------------

void SimulatedUsbDataBoard::takeCommandBytes(
    const uint8_t* data, std::size_t n, Clock::time_point now)
{
    // Register writes are gathered over all messages completed by these bytes, and the stream is
    // given the image once at the end.
    bool applied = false;
    for (const CommandMessage& message : commands_.take(data, n, now)) {
        if (message.type == RegisterMessage) {
            for (const RegisterWrite& w : message.writes) {
                // The low half goes to the even word: register 3 with value 0x00020001 sets
                // image_[6] to 1 and image_[7] to 2. The index stays in range because the reader
                // rejects messages that write beyond registers_.
                image_[2 * w.reg] = static_cast<uint16_t>(w.value & 0xFFFF);
                image_[2 * w.reg + 1] = static_cast<uint16_t>(w.value >> 16);
            }
            applied = applied || !message.writes.empty();
        } else if (message.writes.size() == 1 && message.writes[0].reg == ProtocolTriggerRegister
            && message.writes[0].value == 1) {
            // The protocol runs on the board (the model's description says
            // where it is programmed).
            ++protocolStarts_;
            // Gets image_ directly, so the start sees the writes of earlier messages even though
            // applyImage() runs only after the loop.
            stream_.startProtocol(image_, now);
        }
    }
    if (applied) {
        stream_.applyImage(image_, now);
    }
}

// ---- board side of the CyAPI calls ------------------------------------------------

bool SimulatedUsbDataBoard::listed() const
{
    // Takes no lock: open() calls this with the mutex held, and locking again would deadlock.
    // After a RAM download it answers false until the board has enumerated anew.
    return present_.load() && ticks(deviceClock().now()) >= listedFrom_.load();
}

bool SimulatedUsbDataBoard::open(uint64_t& session, bool fx3Handle)
{
    // Stays 0 on failure; ids come from a counter, so an old handle does not match a later
    // session.
    session = 0;
    Event event;
    event.kind = Event::Kind::Open;
    event.fx3Handle = fx3Handle;
    // Runs before the checks, so a hook that makes the board vanish or refuse opens affects this
    // very open.
    notifyHook(event);

    const std::lock_guard<std::mutex> lock(mutex_);
    if (!listed() || openFails_) {
        return false;
    }
    session = nextSession_++;
    sessions_.emplace(session, Session());
    ++opens_;
    changed();
    return true;
}

void SimulatedUsbDataBoard::close(uint64_t session)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The session is in one of the two sets at most; closing an unknown or already closed id
    // removes nothing.
    sessions_.erase(session);
    dead_.erase(session);
    // Nothing reads the board until it is opened again: its FIFO gives its
    // storage back (the bytes waiting are kept).
    if (sessions_.empty()) {
        stream_.releaseFifoStorage();
    }
    changed();
}

std::vector<SimulatedUsbDataBoard::EndpointInfo> SimulatedUsbDataBoard::endpoints(
    uint64_t session) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<EndpointInfo> list;
    if (sessionState(session) != SessionState::Open) {
        return list;
    }
    // The second field is the USB transfer type, 0 for control and 2 for bulk. A board in its boot
    // loader offers the control endpoint alone.
    list.push_back({ControlEndpointAddress, 0, ControlMaxPacket});
    if (!bootLoader_ && bulkOffered_) {
        list.push_back({BulkOutAddress, 2, bulkMaxPacket_});
        list.push_back({BulkInAddress, 2, bulkMaxPacket_});
    }
    return list;
}

SimulatedUsbDataBoard::Transfer SimulatedUsbDataBoard::controlTransfer(uint64_t session,
    uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
    int64_t length, Clock::duration timeout)
{
    // Bit 7 of a USB request type gives the direction; set means device to host.
    const bool in = (requestType & 0x80) != 0;
    const bool usable = length >= 0 && (length == 0 || data != nullptr);
    Event event;
    event.kind = Event::Kind::VendorRequest;
    event.request = request;
    event.in = in;
    event.length = length;
    if (!in && usable && length > 0) {
        event.data.assign(data, data + length);
    }
    notifyHook(event);

    std::unique_lock<std::mutex> lock(mutex_);
    Clock::time_point now = deviceClock().now();
    const Clock::time_point deadline = Clock::saturatingAdd(now, timeout);
    SessionState state = sessionState(session);
    if (state != SessionState::Open) {
        return notOpen(state);
    }
    // Keeps the time the request arrived, even if the board answers later. Requests on a session
    // that is not open are not logged.
    VendorRequestRecord record{now, request, in, value, index, {}, false};
    if (!in && usable && length > 0) {
        record.data.assign(data, data + length);
    }
    if (unresponsive_) {
        // An unresponsive board holds the request until it answers again or the timeout ends; the
        // session may die or be closed during the wait, so it is checked each time.
        while (unresponsive_ && waitForChange(lock, deadline)) {
            state = sessionState(session);
            if (state != SessionState::Open) {
                return notOpen(state);
            }
        }
        if (unresponsive_) {
            // A timed-out request is logged too, with ok still false.
            requests_.push_back(record);
            return {false, 0};
        }
        now = deviceClock().now();
    }

    Transfer result;
    std::vector<uint8_t> answer;
    ArmedRequestFault fault{};
    const bool vendorToDevice = (requestType & 0x7F) == VendorOut;
    // The boot loader knows none of the board's requests.
    const bool reachesFirmware = usable && vendorToDevice && !bootLoader_ && !(in && length == 0);
    // An armed fault is spent only on a request that gets as far as the firmware; a malformed one,
    // or one sent to the boot loader, leaves the count alone.
    const bool faulted = reachesFirmware && takeRequestFault(request, fault);
    // Stall, Garbage and an ignored OUT request leave the board's state alone; the last two still
    // report success. Ignore on an IN request falls through and is answered as usual, though its
    // count is spent.
    if (!reachesFirmware || (faulted && fault.fault == RequestFault::Stall)) {
        result = {false, 0};
    } else if (faulted && fault.fault == RequestFault::Garbage) {
        answer = fault.answer;
        result = {true, in ? 0 : length};
    } else if (faulted && fault.fault == RequestFault::Ignore && !in) {
        result = {true, length};
    } else if (handleRequest(request, in, data, length, answer, now)) {
        result = {true, in ? 0 : length};
    } else {
        result = {false, 0};
    }
    if (result.ok && in) {
        // The host gets the shorter of answer and buffer: the 4 identity bytes into a 64-byte
        // buffer give 4, into a 2-byte buffer 2.
        const std::size_t n
            = std::min<std::size_t>(answer.size(), static_cast<std::size_t>(length));
        std::copy(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(n), data);
        result.bytes = static_cast<int64_t>(n);
        record.data.assign(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    record.ok = result.ok;
    requests_.push_back(std::move(record));
    changed();
    return result;
}

SimulatedUsbDataBoard::Transfer SimulatedUsbDataBoard::bulkOut(
    uint64_t session, const uint8_t* data, int64_t length, Clock::duration timeout)
{
    Event event;
    event.kind = Event::Kind::BulkOut;
    event.length = length;
    notifyHook(event);

    std::unique_lock<std::mutex> lock(mutex_);
    Clock& clock = deviceClock();
    const Clock::time_point deadline = Clock::saturatingAdd(clock.now(), timeout);
    SessionState state = sessionState(session);
    if (state != SessionState::Open) {
        return notOpen(state);
    }
    if (bootLoader_ || !bulkOffered_ || length < 0 || (length > 0 && data == nullptr)) {
        return {false, 0};
    }
    // Checked before the short transfers, so a refused transfer does not use up a shortOut_ count.
    if (refusedOut_ > 0) {
        --refusedOut_;
        return {false, 0};
    }
    int64_t target = length;
    if (shortOut_ > 0) {
        --shortOut_;
        // A shortened transfer takes the first bytes and counts as failed: 100 bytes limited to 30
        // give {false, 30}.
        target = std::min(length, std::max<int64_t>(shortOutBytes_, 0));
    }
    // Only aborts after this point count, so an abort sent before the transfer began does not end
    // it.
    const uint64_t abortMark = sessions_[session].outAborts;
    for (;;) {
        const Clock::time_point now = clock.now();
        updateFpga(now);
        if (!unresponsive_) {
            if (fpga_ == FpgaState::Configured) {
                takeCommandBytes(data, static_cast<std::size_t>(target), now);
                changed();
                return {target == length, target};
            }
            if (flashFree() && flash_.writing()) {
                // Takes no more than the write session still expects: 600 bytes offered with 512
                // remaining program 512 and give {false, 512}.
                const uint32_t n = static_cast<uint32_t>(
                    std::min<int64_t>(target, static_cast<int64_t>(flash_.writeRemaining())));
                flash_.program(data, n);
                changed();
                return {n == length, n};
            }
        }
        // Nothing takes the data (the FPGA loads, no flash write is open, or
        // the board does not answer): the board holds the transfer off.
        if (!waitForChange(lock, deadline)) {
            return {false, 0};
        }
        state = sessionState(session);
        if (state != SessionState::Open) {
            return notOpen(state);
        }
        if (sessions_[session].outAborts != abortMark) {
            return {false, 0};
        }
    }
}

SimulatedUsbDataBoard::Transfer SimulatedUsbDataBoard::bulkIn(
    uint64_t session, uint8_t* data, int64_t length, Clock::duration timeout)
{
    Event event;
    event.kind = Event::Kind::BulkIn;
    event.length = length;
    notifyHook(event);

    std::unique_lock<std::mutex> lock(mutex_);
    Clock& clock = deviceClock();
    const Clock::time_point deadline = Clock::saturatingAdd(clock.now(), timeout);
    SessionState state = sessionState(session);
    if (state != SessionState::Open) {
        return notOpen(state);
    }
    if (bootLoader_ || !bulkOffered_ || length <= 0 || data == nullptr) {
        return {false, 0};
    }
    if (failedIn_ > 0) {
        --failedIn_;
        return {false, 0};
    }
    int64_t target = length;
    if (shortIn_ > 0) {
        --shortIn_;
        // Unlike in bulkOut(), a shortened read is a success with fewer bytes, as with a USB short
        // packet.
        target = std::min(length, std::max<int64_t>(shortInBytes_, 0));
    }
    const uint64_t abortMark = sessions_[session].inAborts;
    // Bytes already copied are kept across waits, so a read may gather its data in several rounds.
    int64_t done = 0;
    for (;;) {
        const Clock::time_point now = clock.now();
        updateFpga(now);
        // takeStreamBytes() receives this by reference and may choose another time to look again
        // than the deadline.
        Clock::time_point wake = deadline;
        if (!unresponsive_) {
            if (fpga_ == FpgaState::Configured) {
                done = takeStreamBytes(data, done, target, now, deadline, wake);
                if (done == target) {
                    return {true, done};
                }
            } else if (flashFree() && flash_.reading()) {
                // Gives what the read session still holds: 512 bytes asked with 300 remaining
                // return {true, 300}.
                const uint32_t n = static_cast<uint32_t>(
                    std::min<int64_t>(target - done, static_cast<int64_t>(flash_.readRemaining())));
                flash_.readOut(data + done, n);
                done += n;
                // A short transfer ends at once.
                return {true, done};
            } else if (target == 0) {
                return {true, 0};
            }
        }
        // Tested after the attempt to take data, so even a zero timeout gets bytes that are ready.
        // A timeout reports those gathered so far.
        if (now >= deadline) {
            return {false, done};
        }
        waitForChangeUntil(lock, now, wake);
        state = sessionState(session);
        if (state != SessionState::Open) {
            // A lost session reports only its reason; the count of bytes already copied is
            // dropped, whereas an abort below does report it.
            return notOpen(state);
        }
        if (sessions_[session].inAborts != abortMark) {
            return {false, done};
        }
    }
}

bool SimulatedUsbDataBoard::resetEndpoint(uint64_t session, uint8_t address)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // An unresponsive board cannot carry out a reset, while abortEndpoint() works even then
    // because it ends the waits of the host.
    if (sessionState(session) != SessionState::Open || unresponsive_ || bootLoader_
        || (address != BulkInAddress && address != BulkOutAddress
            && address != ControlEndpointAddress)) {
        return false;
    }
    ++resets_;
    // Resetting the IN side throws away waiting stream bytes and an open flash read. The OUT side
    // loses only a half-received command message; an open flash write goes on. The control
    // endpoint is merely counted.
    if (address == BulkInAddress) {
        stream_.discardPending();
        flash_.cancelRead();
    } else if (address == BulkOutAddress) {
        commands_.dropPartial();
    }
    changed();
    return true;
}

bool SimulatedUsbDataBoard::abortEndpoint(uint64_t session, uint8_t address)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(session);
    if (it == sessions_.end()) {
        return false;
    }
    ++aborts_;
    // Waiting transfers compare these counters with the mark they took at their start, so one
    // abort ends every transfer of this session waiting on that endpoint. Other addresses are
    // counted but end nothing.
    if (address == BulkInAddress) {
        ++it->second.inAborts;
    } else if (address == BulkOutAddress) {
        ++it->second.outAborts;
    }
    changed();
    return true;
}

bool SimulatedUsbDataBoard::bootLoaderRunning(uint64_t session) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Answers for a handle, so a closed session or an unresponsive board gives false;
    // isBootLoaderRunning() looks at the board itself.
    return sessionState(session) == SessionState::Open && !unresponsive_ && bootLoader_;
}

SimulatedUsbDataBoard::DownloadResult SimulatedUsbDataBoard::downloadToRam(
    uint64_t session, const std::vector<uint8_t>& image)
{
    Event event;
    event.kind = Event::Kind::RamDownload;
    event.length = static_cast<int64_t>(image.size());
    notifyHook(event);

    const std::lock_guard<std::mutex> lock(mutex_);
    if (sessionState(session) != SessionState::Open || unresponsive_) {
        return DownloadResult::Failed;
    }
    if (!bootLoader_) {
        return DownloadResult::NotInBootLoader;
    }
    // Checked before anything changes, so a bad image leaves the boot loader running and the
    // session open.
    if (!SimulatedUsbFirmwareImage::check(image, SimulatedUsbFirmwareImage::Kind::BootImage)) {
        return DownloadResult::InvalidImage;
    }
    // The board firmware starts from RAM and the board enumerates anew.
    bootLoader_ = false;
    ++ramDownloads_;
    // The handle used for the download dies as well. The caller must wait for listed() and open
    // again: a download at 5 s with a re-enumeration time of 2 s is listed from 7 s on. The flash
    // is not written, so the next power-up chooses by the image there.
    killSessions();
    listedFrom_ = ticks(Clock::saturatingAdd(deviceClock().now(), reenumerationTime_));
    return DownloadResult::Started;
}

// ---- observation ----------------------------------------------------------------

std::size_t SimulatedUsbDataBoard::openHandles() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Sessions the board dropped are not counted, even if their handles are still to be closed.
    return sessions_.size();
}

uint64_t SimulatedUsbDataBoard::opens() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

// Anything but a running load counts as ready, including a failed one. The mutex must be held, as
// updateFpga() may change the state.
bool SimulatedUsbDataBoard::readyNow(Clock::time_point now)
{
    updateFpga(now);
    return fpga_ != FpgaState::Loading;
}

bool SimulatedUsbDataBoard::isFpgaConfigured()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Completes a load that is due, which is why this query is not const.
    updateFpga(deviceClock().now());
    return fpga_ == FpgaState::Configured;
}

bool SimulatedUsbDataBoard::isBootLoaderRunning() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return bootLoader_;
}

uint64_t SimulatedUsbDataBoard::fpgaLoads() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return fpgaLoads_;
}

uint64_t SimulatedUsbDataBoard::ramDownloads() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return ramDownloads_;
}

std::vector<uint8_t> SimulatedUsbDataBoard::flashBytes(uint32_t address, uint32_t length) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return flash_.bytes(address, length);
}

std::vector<uint8_t> SimulatedUsbDataBoard::boardInfo() const
{
    // Takes no lock itself, since flashBytes() does.
    return flashBytes(BoardInfoAddress, BoardInfoBytes);
}

SimulatedUsbBoardIdentity SimulatedUsbDataBoard::identity() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const uint8_t* record = flash_.data() + BoardInfoAddress;
    return {record[0], record[1], record[2], record[11]};
}

uint8_t SimulatedUsbDataBoard::flashStatus() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Same bits as the answer to RequestFlashStatus, but readable without a session and while the
    // FPGA holds the flash.
    return static_cast<uint8_t>((flash_.busy(deviceClock().now()) ? FlashBusy : 0)
        | (flash_.writeEnabled() ? FlashWriteEnabled : 0));
}

std::vector<uint16_t> SimulatedUsbDataBoard::registerImage() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return image_;
}

std::vector<SimulatedUsbDataBoard::VendorRequestRecord>
SimulatedUsbDataBoard::vendorRequests() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<SimulatedUsbDataBoard::CommandMessage> SimulatedUsbDataBoard::commandMessages() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return commands_.log();
}

uint64_t SimulatedUsbDataBoard::protocolStarts() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return protocolStarts_;
}

uint64_t SimulatedUsbDataBoard::skippedCommandBytes() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return commands_.skippedBytes();
}

uint64_t SimulatedUsbDataBoard::rejectedCommandMessages() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return commands_.rejectedMessages();
}

uint64_t SimulatedUsbDataBoard::endpointResets() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return resets_;
}

uint64_t SimulatedUsbDataBoard::endpointAborts() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return aborts_;
}

void SimulatedUsbDataBoard::clearLogs()
{
    // Empties the two logs only; the counts of resets, aborts, protocol starts, skipped bytes and
    // rejected messages run on.
    const std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    commands_.clearLog();
}

// ---- set-up ----------------------------------------------------------------------

void SimulatedUsbDataBoard::setFlashBytes(uint32_t address, const std::vector<uint8_t>& bytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The images are not checked here; damage shows at the next power-up or FPGA load.
    flash_.poke(address, bytes);
    changed();
}

void SimulatedUsbDataBoard::setFirmwareVersion(uint8_t fwVersion)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Changes the info record alone; the FPGA image in the flash keeps the version it was made
    // with.
    flash_.data()[BoardInfoAddress + 2] = fwVersion;
}

void SimulatedUsbDataBoard::setBootImageRevision(uint8_t revision)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    flash_.data()[BoardInfoAddress + 11] = revision;
}

bool SimulatedUsbDataBoard::setFpgaConfigured(bool configured)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!configured) {
        // Configures without load time and regardless of loadFails_, but still needs an intact
        // image. An FPGA already configured is left alone, so its registers survive.
        unconfigureFpga();
    } else if (fpga_ != FpgaState::Configured && fpgaImageIntact()) {
        configureFpga(deviceClock().now());
    }
    changed();
    return fpga_ == FpgaState::Configured;
}

void SimulatedUsbDataBoard::setFpgaConfiguredAtPowerUp(bool configured)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    fpgaAtPowerUp_ = configured;
}

void SimulatedUsbDataBoard::setFpgaLoadTime(Clock::duration d)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Applies to the next load; one already running keeps its end time.
    fpgaLoadTime_ = std::max(d, Clock::duration::zero());
}

void SimulatedUsbDataBoard::setSectorEraseTime(Clock::duration d)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    flash_.setSectorEraseTime(d);
}

void SimulatedUsbDataBoard::setReenumerationTime(Clock::duration d)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    reenumerationTime_ = std::max(d, Clock::duration::zero());
}

void SimulatedUsbDataBoard::setBulkMaxPacketSize(uint32_t bytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    bulkMaxPacket_ = std::max<uint32_t>(bytes, 1);
}

void SimulatedUsbDataBoard::setEventHook(EventHook hook)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

// ---- fault injection ------------------------------------------------------------------

void SimulatedUsbDataBoard::setOpenFails(bool fails)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Sessions already open are not affected.
    openFails_ = fails;
}

void SimulatedUsbDataBoard::setBulkEndpointsOffered(bool offered)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A bulk transfer already waiting has passed its check and goes on waiting; new ones fail.
    bulkOffered_ = offered;
    changed();
}

void SimulatedUsbDataBoard::injectRequestFault(
    int request, int count, RequestFault fault, std::vector<uint8_t> answer)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Disarms by exact code: AnyRequest removes only the faults armed for AnyRequest, not those
    // for single requests. A positive count adds to the faults already armed.
    if (count <= 0) {
        requestFaults_.erase(std::remove_if(requestFaults_.begin(), requestFaults_.end(),
                                 [&](const ArmedRequestFault& f) { return f.request == request; }),
            requestFaults_.end());
        return;
    }
    requestFaults_.push_back({request, count, fault, std::move(answer)});
}

void SimulatedUsbDataBoard::refuseBulkOut(int count)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    refusedOut_ = std::max(count, 0);
}

void SimulatedUsbDataBoard::shortenBulkOut(int count, int64_t bytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    shortOut_ = std::max(count, 0);
    // A negative size is accepted and treated as 0 when the transfer is made.
    shortOutBytes_ = bytes;
}

void SimulatedUsbDataBoard::failBulkIn(int count)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    failedIn_ = std::max(count, 0);
}

void SimulatedUsbDataBoard::shortenBulkIn(int count, int64_t bytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    shortIn_ = std::max(count, 0);
    shortInBytes_ = bytes;
}

void SimulatedUsbDataBoard::injectFlashFault(
    FlashFault fault, uint32_t from, uint32_t to, int count)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    flash_.injectFault(fault, from, to, count);
}

void SimulatedUsbDataBoard::setFlashStuckBusy(bool stuck)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    flash_.setStuckBusy(stuck);
    changed();
}

void SimulatedUsbDataBoard::setFpgaLoadHangs(bool hangs)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Clearing this lets a held load finish, with the stream starting at the time it was
    // originally due.
    loadHangs_ = hangs;
    changed();
}

void SimulatedUsbDataBoard::setFpgaLoadFails(bool fails)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Also keeps the FPGA unconfigured at a power-up, not only after a load request.
    loadFails_ = fails;
}

void SimulatedUsbDataBoard::setUnresponsive(bool unresponsive)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    unresponsive_ = unresponsive;
    changed();
}

void SimulatedUsbDataBoard::loseBoard()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    lost_ = true;
    // The sessions go to Dead, so transfers in progress return -1 rather than the 0 of a closed
    // handle.
    killSessions();
    unconfigureFpga();
    updateListed();
    changed();
}

void SimulatedUsbDataBoard::returnBoard()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Without this check a call on a board that is not lost would power it up again and kill its
    // sessions.
    if (!lost_) {
        return;
    }
    lost_ = false;
    powerUp(deviceClock().now(), false);
    // Cancels a re-enumeration delay left from before the loss, so the board is listed at once if
    // it is attached.
    listedFrom_ = std::numeric_limits<int64_t>::min();
    updateListed();
    changed();
}

bool SimulatedUsbDataBoard::isLost() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

void SimulatedUsbDataBoard::powerCycle(bool intoBootLoader)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    powerUp(deviceClock().now(), intoBootLoader);
    // Drops a pending re-enumeration delay. present_ is not touched, so a lost or detached board
    // stays unlisted.
    listedFrom_ = std::numeric_limits<int64_t>::min();
}

void SimulatedUsbDataBoard::clearFaults()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A lost board stays lost; only returnBoard() clears that. The short transfer sizes may keep
    // their values, as they have no effect while their counts are 0.
    openFails_ = false;
    bulkOffered_ = true;
    requestFaults_.clear();
    flash_.clearFaults();
    refusedOut_ = 0;
    shortOut_ = 0;
    failedIn_ = 0;
    shortIn_ = 0;
    loadHangs_ = false;
    loadFails_ = false;
    unresponsive_ = false;
    changed();
}

void SimulatedUsbDataBoard::onAttached()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A repeated attach must not power the board up again, which would kill the open sessions.
    if (attached_) {
        return;
    }
    attached_ = true;
    powerUp(deviceClock().now(), false);
    listedFrom_ = std::numeric_limits<int64_t>::min();
    updateListed();
    changed();
}

void SimulatedUsbDataBoard::onDetached()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // lost_ is kept, so a board lost before it was detached is still unlisted when attached again.
    attached_ = false;
    killSessions();
    unconfigureFpga();
    updateListed();
    changed();
}

} // namespace sim

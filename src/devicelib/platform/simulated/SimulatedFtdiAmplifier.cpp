/*
 * Plays the device end of an FTDI link in memory: the host's bytes go in through write, and the
 * answers, voltage offset reports and sample frames the device would send come out through read.
 * Nothing runs in the background: time moves when a call asks produceUntil to catch up with the
 * device clock, which builds what has fallen due, in order of time, into one output queue.
 * Incoming bytes pass through a ring and a parser to handleFrame, which stores settings and
 * protocols and hands them to the signal generator and the protocol player. Frames already due are
 * produced before new input is parsed, so a setting affects later samples only. One non-recursive
 * mutex guards this state; the helpers expect it held and must not call the methods that take it.
 */
#include "devicelib/platform/simulated/SimulatedFtdiAmplifier.h"

#include "devicelib/ftdi/wire/TravikFrame.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sim {

namespace {

// The codes this amplifier sends and the opcodes it acts on.
constexpr uint16_t HostAckOpcode = 0x0001;
constexpr uint16_t AckCode = 0x8001;
constexpr uint16_t NackCode = 0x8002;
constexpr uint16_t PingCode = 0x8003;
constexpr uint16_t FwResetAnswerCode = 0x8803;
constexpr uint16_t DataCode = 0x9402;
constexpr uint16_t VoltageOffsetCode = 0x9801;
constexpr uint16_t SamplingRateOpcode = 0x0401;
constexpr uint16_t SwitchWordsOpcode = 0x0801;
constexpr uint16_t RegistersOpcode = 0x0802;
constexpr uint16_t FwResetOpcode = 0x0803;
constexpr uint16_t VoltageProtocolStructureOpcode = 0x0C01;
constexpr uint16_t VoltageProtocolStepOpcode = 0x0C02;
constexpr uint16_t VoltageProtocolRampOpcode = 0x0C03;
constexpr uint16_t VoltageProtocolSineOpcode = 0x0C04;
constexpr uint16_t StartProtocolOpcode = 0x0C05;
constexpr uint16_t CurrentProtocolStructureOpcode = 0x1001;
constexpr uint16_t CurrentProtocolStepOpcode = 0x1002;
constexpr uint16_t CurrentProtocolRampOpcode = 0x1003;
constexpr uint16_t CurrentProtocolSineOpcode = 0x1004;

// Words of a protocol structure and of an item; the item's index, next item,
// repetitions and step mode are its last four words.
constexpr std::size_t ProtocolStructureWords = 5;
// The tail sits in words 12 to 15: index, next item, repetitions, step mode. Words 0 to 11 hold up
// to six 32-bit codes, whose meaning depends on the item's opcode.
constexpr std::size_t ProtocolItemWords = 16;
// Item kinds of the player; any other kind plays for no time.
constexpr uint32_t StepKind = 0;
constexpr uint32_t RampKind = 1;
constexpr uint32_t SineKind = 2;
constexpr uint32_t SilentKind = 3;

// The signed 32-bit code in words i and i + 1 (low word first).
double signedCode(const std::vector<uint16_t>& words, std::size_t i)
{
    // The halves are joined as unsigned, so a low word with its top bit set does not spill into
    // the high one; the sign comes from the last cast. Words 0xFFFE, 0xFFFF give -2. The caller
    // checks that word i + 1 exists.
    return static_cast<double>(static_cast<int32_t>(
        static_cast<uint32_t>(words[i]) | (static_cast<uint32_t>(words[i + 1]) << 16)));
}

// Offsets of the two CRC fields in a frame.
constexpr std::size_t HeaderCrcOffset = 8;

// A report the host does not acknowledge is sent again this often, and at
// most this many times in all.
constexpr std::chrono::milliseconds ReportResendInterval(200);
// The first sending counts as one. A report sent at 0 ms is repeated at 200, 400, 600 and 800 ms
// and given up at 1000 ms.
constexpr int ReportSendsMax = 5;

} // namespace

// The code and stimulus buffers hold one frame and are reused for each. A model with zero samples
// per frame still gets room for one sample, and produceUntil then makes no data frames.
SimulatedFtdiAmplifier::SimulatedFtdiAmplifier(
    const SimulatedFtdiAmplifierModel& model, uint64_t seed)
    : model_(model)
    , input_(InputRingBytes)
    , parser_(model.maxHostPayloadWords)
    , signals_(model.channels, model.channels, seed)
    , voltageCodes_(std::size_t{model.channels} * std::max<uint32_t>(1, model.samplesPerFrame()), 0)
    , currentCodes_(voltageCodes_.size(), 0)
    , stimuli_(std::max<uint32_t>(1, model.samplesPerFrame()), 0.0)
    , offsetMillivolts_(model.channels, 0.0)
    , offsetReportPeriod_(std::chrono::milliseconds(model.offsetReportPeriodMs))
    , holdingMillivolts_(model.channels, 0.0)
    , holdingPicoamps_(model.channels, 0.0)
    , leftOutVoltageCodes_(model.channels, 0)
    , leftOutCurrentCodes_(model.channels, 0)
    , millivoltsPerCode_(model.voltageMillivoltsPerCode)
    , picoampsPerCode_(model.currentPicoampsPerCode)
{
    // The generator must use the code sizes that noteCodeSizeChange later compares against, or the
    // first switch words would log a change from the wrong base.
    signals_.setResolutions(millivoltsPerCode_, picoampsPerCode_);
}

// Reads a fault counter: negative means the fault strikes at each call, a positive count is used
// up one by one, and 0 means no fault. Asking changes the counter, so callers test their other
// conditions first.
bool SimulatedFtdiAmplifier::consumeFault(int& counter)
{
    if (counter < 0) {
        return true;
    }
    if (counter > 0) {
        --counter;
        return true;
    }
    return false;
}

// ---- the data channel ------------------------------------------------------------

FtStatus SimulatedFtdiAmplifier::queueStatus(uint32_t& bytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    bytes = 0;
    // Counted before the fault check, so failed calls are in the total as well.
    ++statusCalls_;
    if (consumeFault(statusFailures_)) {
        return FtIoError;
    }
    // Without this the host would poll an empty queue for ever, as no thread fills it.
    produceUntil(deviceClock().now());
    std::size_t available = output_.size();
    // The same cap applies in read, so the host is never told of more bytes than one read would
    // give. 0 means no cap.
    if (maxBytesPerRead_ > 0) {
        available = std::min<std::size_t>(available, maxBytesPerRead_);
    }
    bytes = static_cast<uint32_t>(available);
    return FtOk;
}

FtStatus SimulatedFtdiAmplifier::read(uint8_t* dst, uint32_t n, uint32_t& got)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    got = 0;
    if (consumeFault(readFailures_)) {
        return FtIoError;
    }
    produceUntil(deviceClock().now());
    // Does not wait for n bytes: a short or empty queue gives a smaller got with FtOk.
    std::size_t count = std::min<std::size_t>(n, output_.size());
    if (maxBytesPerRead_ > 0) {
        count = std::min<std::size_t>(count, maxBytesPerRead_);
    }
    std::copy_n(output_.begin(), count, dst);
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(count));
    got = static_cast<uint32_t>(count);
    return FtOk;
}

FtStatus SimulatedFtdiAmplifier::write(const uint8_t* src, uint32_t n, uint32_t& written)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    written = 0;
    if (consumeFault(writeFailures_)) {
        return FtIoError;
    }
    const Clock::time_point now = deviceClock().now();
    // Must come before parsing. Samples up to now belong to the old settings, and samplesSent_ has
    // to be up to date when a change of code size is noted.
    produceUntil(now);
    uint32_t take = n;
    if (consumeFault(shortWrites_)) {
        take = std::min(take, shortWriteBytes_);
    }
    // What does not fit the input buffer is not taken.
    const uint32_t room = InputRingBytes - inputUnparsed_ - parser_.heldBytes();
    // A full buffer still answers FtOk, with written below n or even 0, so the caller has to look
    // at written and offer the rest again.
    take = std::min(take, room);
    for (uint32_t i = 0; i < take; ++i) {
        input_[(inputWrite_ + i) % InputRingBytes] = src[i];
    }
    inputWrite_ = (inputWrite_ + take) % InputRingBytes;
    inputUnparsed_ += take;
    written = take;
    // Parsed within the call: with no acknowledgement delay, the answer is already in the output
    // queue when write returns.
    parseInput(now);
    return FtOk;
}

void SimulatedFtdiAmplifier::purge(uint32_t mask)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if ((mask & FtPurgeRx) != 0) {
        // Frames due by now are made first so that they are thrown away too; otherwise the next
        // read would deliver data older than the purge. Frames with a later due time, such as
        // delayed acknowledgements, stay in pending_.
        produceUntil(deviceClock().now());
        output_.clear();
    }
    if ((mask & FtPurgeTx) != 0) {
        // Since write parses at once, what is left here is input the parser could not finish. The
        // parser and the ring indexes are reset together, because the parser works on positions in
        // that ring.
        parser_.reset();
        inputRead_ = inputWrite_;
        inputUnparsed_ = 0;
    }
}

// ---- input ---------------------------------------------------------------------------

void SimulatedFtdiAmplifier::parseInput(Clock::time_point now)
{
    // Equals the modulo used in write only while InputRingBytes is a power of two.
    const uint32_t mask = InputRingBytes - 1;
    for (;;) {
        TravikFrameParser::Frame_t f;
        const TravikFrameParser::Result_t result
            = parser_.next(input_.data(), mask, inputRead_, inputUnparsed_, f);
        // The unfinished bytes stay in the ring and parsing resumes with the next write.
        if (result == TravikFrameParser::NeedMoreBytes) {
            return;
        }
        // A corrupt payload is counted and refused by message id. It is not recorded in received_,
        // and the refusal is not held back by the acknowledgement delay.
        if (result == TravikFrameParser::PayloadCorrupt) {
            ++corruptReceived_;
            send(now, frame(NackCode, {f.msgId}));
            continue;
        }
        ReceivedFrame r;
        r.time = now;
        r.msgId = f.msgId;
        r.opcode = f.opcode;
        // The payload is copied out of the ring while f.payloadPos still refers to it; accept,
        // which works on the ring's read position, comes afterwards.
        r.payload.resize(f.words);
        for (uint32_t i = 0; i < f.words; ++i) {
            r.payload[i] = readLittleEndian16(input_.data(), mask, f.payloadPos + 2 * i);
        }
        parser_.accept(mask, inputRead_, inputUnparsed_);
        // Recorded before it is handled, so frames that a refusal fault makes the device ignore
        // are listed too.
        received_.push_back(r);
        handleFrame(r);
    }
}

bool SimulatedFtdiAmplifier::acknowledges(uint16_t opcode) const
{
    return std::find(model_.acknowledgedOpcodes.begin(), model_.acknowledgedOpcodes.end(), opcode)
        != model_.acknowledgedOpcodes.end();
}

void SimulatedFtdiAmplifier::handleFrame(const ReceivedFrame& f)
{
    // The opcode is compared first so that other frames do not use up the count. A refused frame
    // is neither acknowledged nor acted on. Opcode 0 matches any frame.
    if ((refusedOpcode_ == 0 || refusedOpcode_ == f.opcode) && consumeFault(refusedFrames_)) {
        return;
    }
    if (acknowledges(f.opcode)) {
        // The count is used up only by frames that would be acknowledged. Dropping the
        // acknowledgement does not stop the frame from being carried out below.
        if (!consumeFault(dropAcks_)) {
            ++acksSent_;
            // Queued before the switch, so without a delay the acknowledgement comes ahead of any
            // answer to the same frame. It takes its message id now: with a delay, frames sent
            // before it may carry higher ids.
            send(f.time + ackDelay_, frame(AckCode, {f.msgId}));
        }
    }
    switch (f.opcode) {
    // The answer is the whole effect: stream, registers and switch words stay as they are.
    case FwResetOpcode:
        send(f.time, frame(FwResetAnswerCode, {}));
        break;
    case SamplingRateOpcode:
        // The payload is an index into the model's rate table. An index past the end, or an entry
        // of 0, leaves the running stream untouched, though the frame may already have been
        // acknowledged.
        if (!f.payload.empty() && f.payload[0] < model_.samplingRatesHz.size()
            && model_.samplingRatesHz[f.payload[0]] > 0.0) {
            // The stream restarts at the new rate.
            rateHz_ = model_.samplingRatesHz[f.payload[0]];
            signals_.setSamplingRate(rateHz_);
            // In whole nanoseconds: 50000 Hz gives 20000, and 30000 Hz gives 33333.
            player_.setSamplePeriod(std::llround(1e9 / rateHz_));
            streaming_ = true;
            streamStart_ = f.time;
            // Frame times and the counter in each data frame are derived from this, so both begin
            // again from streamStart_. Frames in pending_ and reports awaiting an acknowledgement
            // are kept.
            samplesSent_ = 0;
            nextOffsetReport_ = f.time + offsetReportPeriod_;
        }
        break;
    case HostAckOpcode:
        // The report it names needs no more sending.
        if (!f.payload.empty()) {
            const uint16_t id = f.payload[0];
            // An id that matches no waiting report, such as a second acknowledgement, changes
            // nothing.
            awaitingAcks_.erase(std::remove_if(awaitingAcks_.begin(), awaitingAcks_.end(),
                                    [id](const AwaitingAck& a) { return a.msgId == id; }),
                awaitingAcks_.end());
        }
        break;
    case SwitchWordsOpcode:
        // The new list replaces the old one whole. Switches beyond the end of a shorter list read
        // as on, and code sizes beyond it fall back to their defaults.
        switchWords_ = f.payload;
        applySwitchWords();
        break;
    case RegistersOpcode:
        // Pairs of register and value, merged into what was written before. A last word without a
        // partner is ignored: five words write two registers.
        for (std::size_t i = 0; i + 1 < f.payload.size(); i += 2) {
            registers_[f.payload[i]] = f.payload[i + 1];
        }
        applyRegisters();
        break;
    case VoltageProtocolStructureOpcode:
    case CurrentProtocolStructureOpcode:
        // A code size of 0 marks a model without protocols, for which these opcodes do nothing
        // more.
        if (model_.protocolMillivoltsPerCode > 0.0) {
            const bool voltage = f.opcode == VoltageProtocolStructureOpcode;
            // Only a model with current clamp plays current protocols.
            storeProtocolStructure(f.payload,
                voltage                                    ? ProtocolKind::Voltage
                    : model_.voltageStimulusSwitch.present ? ProtocolKind::Current
                                                           : ProtocolKind::None);
        }
        break;
    case VoltageProtocolStepOpcode:
    case VoltageProtocolRampOpcode:
    case VoltageProtocolSineOpcode:
        // Items count only after a structure of their own kind: a voltage item that follows a
        // current structure is ignored.
        if (model_.protocolMillivoltsPerCode > 0.0 && storedKind_ == ProtocolKind::Voltage) {
            storeProtocolItem(f.opcode, f.payload);
        }
        break;
    case CurrentProtocolStepOpcode:
    case CurrentProtocolRampOpcode:
    case CurrentProtocolSineOpcode:
        if (model_.protocolMillivoltsPerCode > 0.0 && storedKind_ == ProtocolKind::Current) {
            storeProtocolItem(f.opcode, f.payload);
        }
        break;
    case StartProtocolOpcode:
        if (model_.protocolMillivoltsPerCode > 0.0) {
            // The next sample is the protocol's first; without a protocol
            // the command goes back to the holding value.
            playingKind_ = storedKind_;
            // The playing kind is kept apart from the stored one, so uploading another structure
            // while this protocol plays does not change which clamp it drives.
            player_.start(
                storedKind_ != ProtocolKind::None ? storedProtocol_ : SimulatedProtocol());
        }
        break;
    default:
        break;
    }
}

void SimulatedFtdiAmplifier::storeProtocolStructure(
    const std::vector<uint16_t>& payload, ProtocolKind kind)
{
    // A payload that is too short leaves the stored protocol as it was, whereas a kind of None
    // clears it.
    if (payload.size() < ProtocolStructureWords) {
        return;
    }
    storedProtocol_ = SimulatedProtocol();
    storedKind_ = kind;
    if (kind == ProtocolKind::None) {
        return;
    }
    // A current protocol is coded in the current range in force.
    storedUnitsPerCode_
        = kind == ProtocolKind::Voltage ? model_.protocolMillivoltsPerCode : clampPicoampsPerCode();
    // Slots are filled in advance so that items may come in any order, and one that never comes
    // plays for no time. With at most 65535 slots the highest index is 0xFFFE, so 0xFFFF names
    // none.
    SimulatedProtocolItem unset;
    unset.type = SilentKind;
    unset.nextItem = 0xFFFF;
    // The count also bounds the indexes storeProtocolItem accepts: 3 allows 0 to 2.
    storedProtocol_.items.assign(payload[1], unset);
    storedProtocol_.sweeps = payload[2];
    // Picoamps for a current protocol, despite the field's name. The scale was fixed when the
    // structure came, so its items keep to it even if the current range changes between them.
    storedProtocol_.restMillivolts = signedCode(payload, 3) * storedUnitsPerCode_;
}

void SimulatedFtdiAmplifier::storeProtocolItem(
    uint16_t opcode, const std::vector<uint16_t>& payload)
{
    // The size check comes before word 12 is read. An index sent twice replaces the earlier item.
    if (storedKind_ == ProtocolKind::None || payload.size() < ProtocolItemWords
        || payload[12] >= storedProtocol_.items.size()) {
        return;
    }
    // Holds picoamps per code when the stored protocol is a current one.
    const double mV = storedUnitsPerCode_;
    const double ms = model_.protocolMillisecondsPerCode;
    SimulatedProtocolItem item;
    item.nextItem = payload[13];
    item.repetitions = payload[14];
    item.applySteps = payload[15] != 0;
    switch (opcode) {
    // Four codes in a row: value, its step, time, its step. At 0.5 mV per code, a first code of
    // 160 is 80 mV.
    case VoltageProtocolStepOpcode:
    case CurrentProtocolStepOpcode:
        item.type = StepKind;
        item.value0 = signedCode(payload, 0) * mV;
        item.value0Step = signedCode(payload, 2) * mV;
        item.time0 = signedCode(payload, 4) * ms;
        item.time0Step = signedCode(payload, 6) * ms;
        break;
    // The codes used are two words apart from one another: the values come from words 0 and 4, the
    // time from word 8.
    case VoltageProtocolRampOpcode:
    case CurrentProtocolRampOpcode:
        item.type = RampKind;
        item.value0 = signedCode(payload, 0) * mV;
        item.value1 = signedCode(payload, 4) * mV;
        item.time0 = signedCode(payload, 8) * ms;
        break;
    // The opcodes handleFrame passes on leave just the two sine ones here. A model without sines
    // stores a silent item, which takes no time but keeps its link to the next item, so the rest
    // of the protocol still plays.
    default:
        // One period of the sine, where the model offers it.
        item.type = model_.protocolSineOffered ? SineKind : SilentKind;
        item.value0 = signedCode(payload, 0) * mV;
        item.value1 = signedCode(payload, 4) * mV;
        item.frequency0 = signedCode(payload, 8) * model_.protocolHertzPerCode;
        break;
    }
    storedProtocol_.items[payload[12]] = item;
}

// Joins register reg (low half) and reg + 1 (high half) into a signed code; a half that was never
// written counts as 0. Low 0xFF9C with high 0xFFFF is -100.
double SimulatedFtdiAmplifier::registerCode32(uint16_t reg) const
{
    const auto low = registers_.find(reg);
    const auto high = registers_.find(static_cast<uint16_t>(reg + 1u));
    const uint32_t bits = (low == registers_.end() ? 0u : low->second)
        | (static_cast<uint32_t>(high == registers_.end() ? 0u : high->second) << 16);
    return static_cast<double>(static_cast<int32_t>(bits));
}

// Works out each channel again from the whole register map, not just from the registers that came.
// The holding values and the membrane readout are stored first because applySwitchWords, called
// last, passes the holding values on and derives the left-out codes from both.
void SimulatedFtdiAmplifier::applyRegisters()
{
    std::vector<double> picoamps(model_.channels, 0.0);
    for (uint16_t c = 0; c < model_.channels; ++c) {
        // Each channel has its own block of registers. With a stride of 16, channel 2 starts at
        // 32, and a holding voltage register of 3 means registers 35 and 36.
        const uint16_t base = static_cast<uint16_t>(c * model_.registerStride);
        holdingMillivolts_[c]
            = registerCode32(static_cast<uint16_t>(base + model_.holdingVoltageRegister))
            * model_.holdingMillivoltsPerCode;
        // Unlike the holding values this is a single signed 16-bit register. A code size of 0
        // means the model has no such offset, and an unwritten register leaves 0 pA.
        if (model_.currentOffsetPicoampsPerCode > 0.0) {
            const auto it
                = registers_.find(static_cast<uint16_t>(base + model_.currentOffsetRegister));
            if (it != registers_.end()) {
                picoamps[c]
                    = static_cast<int16_t>(it->second) * model_.currentOffsetPicoampsPerCode;
            }
        }
    }
    signals_.setCurrentOffsets(picoamps);
    if (model_.readoutOffered) {
        const auto it = registers_.find(model_.readoutRegister);
        membraneReadout_ = it != registers_.end() && it->second == model_.membraneReadoutValue;
        signals_.setVoltageReadsMembrane(membraneReadout_);
    }
    // The holding currents are coded in the current range in force.
    applySwitchWords();
}

// A switch the model lacks, or whose word was not sent, reads as on, so an empty list leaves
// inputs and stimuli connected. With a stride of 2 and bit.word 1, channel 3 looks at word 7.
bool SimulatedFtdiAmplifier::switchOn(
    const SimulatedFtdiAmplifierModel::ChannelSwitch& bit, uint32_t channel) const
{
    const std::size_t word = std::size_t{channel} * model_.channelWordsStride + bit.word;
    return !bit.present || word >= switchWords_.size() || (switchWords_[word] & bit.mask) != 0;
}

// The first option that fits wins, so the order of the table matters where masks overlap. Mask
// 0x0C with bits 0x08 fits the word 0x1B, as the bits outside the mask are ignored. Options beyond
// the words received, or without a code size, are passed over.
double SimulatedFtdiAmplifier::selectedCodeSize(
    const std::vector<SimulatedFtdiAmplifierModel::SwitchedCodeSize>& options,
    double fallback) const
{
    for (const SimulatedFtdiAmplifierModel::SwitchedCodeSize& option : options) {
        if (option.word < switchWords_.size() && option.perCode > 0.0
            && (switchWords_[option.word] & option.mask) == option.bits) {
            return option.perCode;
        }
    }
    return fallback;
}

// Depends on the switch words in force, so the same holding current code means another current
// after a change of range. That is why applySwitchWords scales the holding currents afresh.
double SimulatedFtdiAmplifier::clampPicoampsPerCode() const
{
    return selectedCodeSize(model_.clampCurrentRanges, model_.clampCurrentPicoampsPerCode);
}

void SimulatedFtdiAmplifier::applySwitchWords()
{
    const uint32_t channels = model_.channels;
    // Channel 0 decides for the whole device: current clamp means its voltage stimulus switch
    // exists and is off. A model without that switch stays in voltage clamp.
    currentClamp_
        = model_.voltageStimulusSwitch.present && !switchOn(model_.voltageStimulusSwitch, 0);
    const double clampPicoamps = clampPicoampsPerCode();
    std::vector<double> holding(channels, 0.0);
    std::vector<bool> inputs(channels, true);
    std::vector<bool> stimuli(channels, true);
    for (uint32_t c = 0; c < channels; ++c) {
        const uint16_t base = static_cast<uint16_t>(c * model_.registerStride);
        holdingPicoamps_[c]
            = registerCode32(static_cast<uint16_t>(base + model_.holdingCurrentRegister))
            * clampPicoamps;
        // The values are picoamps in current clamp and millivolts otherwise, and go to the
        // generator through the same call.
        holding[c] = currentClamp_ ? holdingPicoamps_[c] : holdingMillivolts_[c];
        inputs[c] = switchOn(model_.inputSwitch, c);
        // In current clamp a channel is stimulated only if both its general and its current
        // stimulus switch are on.
        stimuli[c] = switchOn(model_.stimulusSwitch, c)
            && (!currentClamp_ || switchOn(model_.currentStimulusSwitch, c));
    }
    double millivolts = model_.clampVoltageMillivoltsPerCode;
    double picoamps = clampPicoamps;
    // In current clamp the voltages use the model's one clamp code size and the currents the clamp
    // range; the switched ranges matter in voltage clamp alone.
    if (!currentClamp_) {
        millivolts = selectedCodeSize(model_.voltageRanges, model_.voltageMillivoltsPerCode);
        picoamps = selectedCodeSize(model_.currentRanges, model_.currentPicoampsPerCode);
    }
    // Has to run before the two members are overwritten, since it compares the new sizes with
    // them.
    noteCodeSizeChange(millivolts, picoamps);
    millivoltsPerCode_ = millivolts;
    picoampsPerCode_ = picoamps;
    signals_.setCurrentClamp(currentClamp_);
    signals_.setHoldingVoltages(holding);
    signals_.setInputsOn(inputs);
    signals_.setStimuliOn(stimuli);
    signals_.setResolutions(millivoltsPerCode_, picoampsPerCode_);
    // Last, because it divides by the new code sizes and depends on the clamp mode and holding
    // currents set above.
    updateLeftOutCodes();
}

void SimulatedFtdiAmplifier::updateLeftOutCodes()
{
    // The membrane readings show the membrane potential whole, less the
    // voltage offset that the reports tell the host to add; the others
    // leave out the holding value where the model's readings do.
    const bool membrane = membraneReadout_ || currentClamp_;
    const bool leaveOut = model_.voltageReadingsLeaveOutHolding;
    for (uint16_t c = 0; c < model_.channels; ++c) {
        double millivolts = 0.0;
        if (membrane) {
            millivolts = offsetMillivolts_[c];
        } else if (leaveOut) {
            millivolts = holdingMillivolts_[c];
        }
        // Kept as whole codes so that appendDataFrame can subtract them directly. A holding
        // voltage of -70 mV at 0.0625 mV per code gives -1120; a reading of -70 mV then leaves as
        // 0x8000, the code for zero.
        leftOutVoltageCodes_[c] = std::lround(millivolts / millivoltsPerCode_);
        leftOutCurrentCodes_[c]
            = currentClamp_ && leaveOut ? std::lround(holdingPicoamps_[c] / picoampsPerCode_) : 0;
    }
}

void SimulatedFtdiAmplifier::noteCodeSizeChange(double millivoltsPerCode, double picoampsPerCode)
{
    // Exact comparison is enough, as unchanged settings select the same stored sizes again.
    // Repeated switch words therefore add no entry.
    if (millivoltsPerCode == millivoltsPerCode_ && picoampsPerCode == picoampsPerCode_) {
        return;
    }
    // The frames due so far were made before the switch words came; the
    // next one starts with this sample.
    codeSizeChanges_.push_back({samplesSent_, millivoltsPerCode, picoampsPerCode});
}

// ---- output --------------------------------------------------------------------------

std::vector<uint8_t> SimulatedFtdiAmplifier::frame(
    uint16_t opcode, const std::vector<uint16_t>& payload)
{
    // Ids are given out in the order frames are built, which need not be the order in which they
    // leave.
    return frameWithId(nextMsgId_++, opcode, payload);
}

std::vector<uint8_t> SimulatedFtdiAmplifier::frameWithId(
    uint16_t msgId, uint16_t opcode, const std::vector<uint16_t>& payload)
{
    std::vector<uint8_t> bytes = TravikFrameBuilder::build(msgId, opcode, payload);
    // Matches the opcode before touching the counter, so a fault aimed at one opcode waits for it.
    // Faults strike here, after the checksums are computed, and so can hit a repeated report as
    // well as a first one.
    const auto applies = [opcode](int& counter, uint16_t only) {
        return (only == 0 || only == opcode) && consumeFault(counter);
    };
    if (applies(headerCrcFaults_, headerCrcFaultOpcode_)) {
        // Inverting a byte of the stored checksum makes it mismatch for certain, while the content
        // it covers stays intact.
        bytes[HeaderCrcOffset] ^= 0xFF;
    }
    if (applies(payloadCrcFaults_, payloadCrcFaultOpcode_)) {
        bytes[bytes.size() - 2] ^= 0xFF;
    }
    return bytes;
}

void SimulatedFtdiAmplifier::send(Clock::time_point due, std::vector<uint8_t> bytes)
{
    // Kept in order of time; frames due at the same time keep their order.
    const auto at = std::upper_bound(pending_.begin(), pending_.end(), due,
        [](Clock::time_point t, const PendingFrame& p) { return t < p.due; });
    pending_.insert(at, PendingFrame{due, std::move(bytes)});
    // Moves the frame straight to the output if it is already due. produceUntil never calls send,
    // so this does not recurse.
    produceUntil(deviceClock().now());
}

void SimulatedFtdiAmplifier::appendOutput(const std::vector<uint8_t>& bytes)
{
    output_.insert(output_.end(), bytes.begin(), bytes.end());
    // The oldest bytes go first: 10 bytes over the limit remove the first 10. The queue may then
    // begin in the middle of a frame, and the host has to find the next header.
    if (output_.size() > FifoBytes) {
        output_.erase(output_.begin(),
            output_.begin() + static_cast<std::ptrdiff_t>(output_.size() - FifoBytes));
    }
}

// Repeatedly takes the earliest of four events and carries it out at its own time, until the next
// lies after now. A host that polls late thus gets the same order of frames as one that polls
// often, unless the queue overflows. Each branch must move its event forward or remove it, or the
// loop would not end.
void SimulatedFtdiAmplifier::produceUntil(Clock::time_point now)
{
    const uint32_t perFrame = model_.samplesPerFrame();
    const Clock::time_point never = Clock::time_point::max();
    for (;;) {
        Clock::time_point nextData = never;
        if (streaming_ && perFrame > 0 && rateHz_ > 0.0) {
            // A frame is due once its last sample exists: at 1000 Hz with 10 samples per frame, at
            // 10 ms, 20 ms and so on. Counting from the stream's start keeps rounding errors from
            // adding up.
            const double seconds = static_cast<double>(samplesSent_ + perFrame) / rateHz_;
            nextData = streamStart_
                + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(seconds));
        }
        const Clock::time_point nextPending = pending_.empty() ? never : pending_.front().due;
        // A period of 0 turns reports off; it could not be scheduled, as the next time would never
        // move on.
        const Clock::time_point nextReport
            = streaming_ && offsetReportPeriod_ > Clock::duration::zero() ? nextOffsetReport_
                                                                          : never;
        const Clock::time_point nextAgain = nextResend();
        const Clock::time_point first = std::min({nextPending, nextData, nextReport, nextAgain});
        if (first == never || first > now) {
            return;
        }
        // At equal times: frames waiting for their time, reports, reports
        // sent again, then data.
        if (nextPending == first) {
            appendOutput(pending_.front().bytes);
            pending_.erase(pending_.begin());
        } else if (nextReport == first) {
            appendOffsetReports(first);
            // Steps from the planned time, not from now, so missed reports are made up one by one
            // and the rhythm does not drift.
            nextOffsetReport_ += offsetReportPeriod_;
        } else if (nextAgain == first) {
            resendAwaiting(first);
        } else {
            appendDataFrame();
        }
    }
}

void SimulatedFtdiAmplifier::appendOffsetReports(Clock::time_point at)
{
    for (uint16_t c = 0; c < model_.channels; ++c) {
        // The offset is sent as an unsigned code around the model's zero code, limited to 16 bits.
        // With a zero code of 32768 and 0.5 mV per code, -3 mV becomes 32762.
        double code = model_.offsetZeroCode;
        if (model_.offsetMillivoltsPerCode > 0.0 && c < offsetMillivolts_.size()) {
            code += offsetMillivolts_[c] / model_.offsetMillivoltsPerCode;
        }
        AwaitingAck report;
        // Read before frame() below uses this id up; the host's acknowledgement is matched against
        // it.
        report.msgId = nextMsgId_;
        report.code = VoltageOffsetCode;
        report.payload
            = {c, static_cast<uint16_t>(std::lround(std::min(std::max(code, 0.0), 65535.0)))};
        report.resendAt = at + ReportResendInterval;
        report.sends = 1;
        appendOutput(frame(report.code, report.payload));
        awaitingAcks_.push_back(std::move(report));
        ++offsetReportsSent_;
    }
}

// Gives the latest possible time when no report is waiting, which drops it out of the choice in
// produceUntil.
Clock::time_point SimulatedFtdiAmplifier::nextResend() const
{
    Clock::time_point next = Clock::time_point::max();
    for (const AwaitingAck& a : awaitingAcks_) {
        next = std::min(next, a.resendAt);
    }
    return next;
}

void SimulatedFtdiAmplifier::resendAwaiting(Clock::time_point at)
{
    for (auto it = awaitingAcks_.begin(); it != awaitingAcks_.end();) {
        if (it->resendAt > at) {
            ++it;
            continue;
        }
        // Removing the entry also matters for produceUntil: left in place with its old time, it
        // would stay the earliest event for ever.
        if (it->sends >= ReportSendsMax) {
            // Given up: the host never acknowledged it.
            it = awaitingAcks_.erase(it);
            continue;
        }
        // Goes out under its first id, so an acknowledgement of any of the sendings settles the
        // report.
        appendOutput(frameWithId(it->msgId, it->code, it->payload));
        ++it->sends;
        it->resendAt = at + ReportResendInterval;
        ++offsetReportsSent_;
        ++it;
    }
}

// Payload: the index of the first sample (low word, high word), then for each sample a voltage and
// a current per channel, then the number of words before the last. Two channels and 4 samples give
// 2 + 16 words, a last word of 18, and 19 words in all.
void SimulatedFtdiAmplifier::appendDataFrame()
{
    const uint32_t perFrame = model_.samplesPerFrame();
    const uint16_t channels = model_.channels;
    std::vector<uint16_t> payload;
    payload.reserve(3 + 2u * perFrame * channels);
    const uint32_t counter = static_cast<uint32_t>(samplesSent_);
    payload.push_back(static_cast<uint16_t>(counter & 0xFFFF));
    payload.push_back(static_cast<uint16_t>(counter >> 16));
    bool steady = true;
    if (player_.started()) {
        // A protocol drives the command only in its own clamp.
        const bool drives = (playingKind_ == ProtocolKind::Current) == currentClamp_
            && playingKind_ != ProtocolKind::None;
        for (uint32_t s = 0; s < perFrame; ++s) {
            // Advanced even when the protocol does not drive the command, so its time runs on in
            // the other clamp.
            const double level = player_.next();
            stimuli_[s] = drives ? level : 0.0;
            steady = steady && stimuli_[s] == stimuli_[0];
        }
        // One level for the whole frame is set once, which allows the faster block call below.
        if (steady && perFrame > 0) {
            signals_.setStimulusMillivolts(stimuli_[0]);
        }
    }
    if (steady) {
        // The whole frame at one command, channel by channel.
        signals_.next(voltageCodes_.data(), currentCodes_.data(), perFrame);
    } else {
        // The command changes within the frame, so it has to be set before each sample. Both ways
        // fill the buffers alike: sample s of channel c is at s * channels + c.
        for (uint32_t s = 0; s < perFrame; ++s) {
            signals_.setStimulusMillivolts(stimuli_[s]);
            signals_.next(&voltageCodes_[std::size_t{s} * channels],
                &currentCodes_[std::size_t{s} * channels]);
        }
    }
    for (uint32_t s = 0; s < perFrame; ++s) {
        const int16_t* voltages = &voltageCodes_[std::size_t{s} * channels];
        const int16_t* currents = &currentCodes_[std::size_t{s} * channels];
        for (uint16_t c = 0; c < channels; ++c) {
            // Zero is sent as 0x8000. A code of 100 with -1120 left out is 1220, sent as 0x84C4.
            payload.push_back(
                static_cast<uint16_t>(voltages[c] - leftOutVoltageCodes_[c] + 0x8000));
            payload.push_back(
                static_cast<uint16_t>(currents[c] - leftOutCurrentCodes_[c] + 0x8000));
        }
    }
    payload.push_back(static_cast<uint16_t>(payload.size()));
    // Moves the due time of the next data frame on, which produceUntil relies on.
    samplesSent_ += perFrame;
    ++dataFrames_;
    appendOutput(frame(DataCode, payload));
}

// ---- what it received and sent -------------------------------------------------------

std::vector<SimulatedFtdiAmplifier::ReceivedFrame> SimulatedFtdiAmplifier::receivedFrames() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A copy, so the caller can go through it after the lock is released.
    return received_;
}

std::vector<SimulatedFtdiAmplifier::ReceivedFrame> SimulatedFtdiAmplifier::receivedFrames(
    uint16_t opcode) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ReceivedFrame> frames;
    for (const ReceivedFrame& f : received_) {
        if (f.opcode == opcode) {
            frames.push_back(f);
        }
    }
    return frames;
}

std::size_t SimulatedFtdiAmplifier::corruptFramesReceived() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return corruptReceived_;
}

std::size_t SimulatedFtdiAmplifier::acksSent() const
{
    // Counted when queued: an acknowledgement still held back by the delay is included.
    const std::lock_guard<std::mutex> lock(mutex_);
    return acksSent_;
}

std::size_t SimulatedFtdiAmplifier::dataFramesSent() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The counters do not bring the device up to date: frames due since the last call that did are
    // not in them yet.
    return dataFrames_;
}

std::size_t SimulatedFtdiAmplifier::queueStatusCalls() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return statusCalls_;
}

double SimulatedFtdiAmplifier::samplingRateHz() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Stays 0 until the host has selected a valid rate.
    return streaming_ ? rateHz_ : 0.0;
}

std::map<uint16_t, uint16_t> SimulatedFtdiAmplifier::registers() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Holds just the registers the host has written; the others are absent, not 0.
    return registers_;
}

std::vector<uint16_t> SimulatedFtdiAmplifier::switchWords() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return switchWords_;
}

double SimulatedFtdiAmplifier::voltageMillivoltsPerCode() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return millivoltsPerCode_;
}

double SimulatedFtdiAmplifier::currentPicoampsPerCode() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return picoampsPerCode_;
}

bool SimulatedFtdiAmplifier::membraneReadout() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return membraneReadout_;
}

bool SimulatedFtdiAmplifier::currentClamp() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return currentClamp_;
}

std::vector<SimulatedFtdiAmplifier::CodeSizeChange> SimulatedFtdiAmplifier::codeSizeChanges() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return codeSizeChanges_;
}

uint16_t SimulatedFtdiAmplifier::sendPing()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Read before frame() takes it, so the caller gets the id the ping carries.
    const uint16_t id = nextMsgId_;
    send(deviceClock().now(), frame(PingCode, {}));
    return id;
}

void SimulatedFtdiAmplifier::setVoltageOffset(uint32_t channel, double millivolts)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A channel out of range is ignored. The offset shows in the next reports and, through the
    // left-out codes, in membrane readings.
    if (channel < offsetMillivolts_.size()) {
        offsetMillivolts_[channel] = millivolts;
        updateLeftOutCodes();
    }
}

void SimulatedFtdiAmplifier::setOffsetReportPeriod(Clock::duration period)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = deviceClock().now();
    // Reports due under the old period are made first; the next one then comes a full new period
    // from now. With a period of 0 no new ones follow, but those still waiting are repeated.
    produceUntil(now);
    offsetReportPeriod_ = period;
    nextOffsetReport_ = now + period;
}

std::size_t SimulatedFtdiAmplifier::offsetReportsSent() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Repeats are included, so one report can count up to ReportSendsMax times.
    return offsetReportsSent_;
}

std::size_t SimulatedFtdiAmplifier::unacknowledgedReports() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Reports leave this list when acknowledged or given up, so an empty list does not prove that
    // the host answered.
    return awaitingAcks_.size();
}

SimulatedProtocol SimulatedFtdiAmplifier::storedProtocol() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The protocol last uploaded, which need not be the one playing; its values are already scaled
    // from codes.
    return storedProtocol_;
}

bool SimulatedFtdiAmplifier::protocolPlaying() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return player_.running();
}

// ---- faults --------------------------------------------------------------------------

void SimulatedFtdiAmplifier::setCell(uint32_t channel, const SimulatedCell& cell)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    signals_.setCell(channel, cell);
}

void SimulatedFtdiAmplifier::refuseFrames(int n, uint16_t opcode)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Replaces any earlier setting. n follows consumeFault: negative for no end, 0 to stop.
    refusedFrames_ = n;
    refusedOpcode_ = opcode;
}

void SimulatedFtdiAmplifier::dropAcks(int n)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    dropAcks_ = n;
}

void SimulatedFtdiAmplifier::setAckDelay(Clock::duration delay)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Applies to acknowledgements queued from now on; those already waiting keep their time.
    ackDelay_ = delay;
}

void SimulatedFtdiAmplifier::corruptNextFrames(CrcFault fault, int n, uint16_t opcode)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Header and payload faults have counters and opcodes of their own, so both can be set at once
    // and may strike the same frame.
    if (fault == CrcFault::Header) {
        headerCrcFaults_ = n;
        headerCrcFaultOpcode_ = opcode;
    } else {
        payloadCrcFaults_ = n;
        payloadCrcFaultOpcode_ = opcode;
    }
}

void SimulatedFtdiAmplifier::setMaxBytesPerRead(uint32_t bytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    maxBytesPerRead_ = bytes;
}

void SimulatedFtdiAmplifier::shortenWrites(int n, uint32_t bytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Shortened writes still answer FtOk; with bytes at 0 nothing is taken at all.
    shortWrites_ = n;
    shortWriteBytes_ = bytes;
}

void SimulatedFtdiAmplifier::failWrites(int n)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A failed write takes no bytes and does not bring the device up to date.
    writeFailures_ = n;
}

void SimulatedFtdiAmplifier::failQueueStatus(int n)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    statusFailures_ = n;
}

void SimulatedFtdiAmplifier::failReads(int n)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A failed read leaves the output queue as it is, so a later read gets the same bytes, unless
    // an overflow or a purge removes them.
    readFailures_ = n;
}

} // namespace sim

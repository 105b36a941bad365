/*
 * Cuts a byte stream that arrives in arbitrary pieces into messages of a 12-byte header (sync,
 * type, count) and count pairs of register and value. take() appends each piece to pending_, scans
 * from the front and returns the messages completed by it. An unfinished tail stays in pending_
 * for the next call.
 */
#include "devicelib/platform/simulated/SimulatedUsbCommandReader.h"

namespace sim {

namespace {

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

SimulatedUsbCommandReader::SimulatedUsbCommandReader(uint32_t registers)
    : registers_(registers)
{ }

std::vector<SimulatedUsbCommandReader::Message> SimulatedUsbCommandReader::take(
    const uint8_t* data, std::size_t n, Clock::time_point now)
{
    std::vector<Message> complete;
    pending_.insert(pending_.end(), data, data + n);
    std::size_t pos = 0;
    while (pending_.size() - pos >= 12) {
        const uint8_t* p = pending_.data() + pos;
        if (le32(p) != Sync) {
            ++pos;
            ++skippedBytes_;
            continue;
        }
        const uint32_t type = le32(p + 4);
        const uint32_t count = le32(p + 8);
        // Checked before waiting for the body, so a corrupt count cannot stall the stream. Only
        // the sync word is skipped, as a real message may begin right after it.
        if (type > TriggerMessage || count > registers_) {
            ++rejected_;
            pos += 4;
            skippedBytes_ += 4;
            continue;
        }
        // For example, 2 writes need 12 + 8 * 2 = 28 bytes.
        const std::size_t need = 12 + 8 * static_cast<std::size_t>(count);
        if (pending_.size() - pos < need) {
            break;
        }
        Message message{now, type, {}};
        bool valid = true;
        for (uint32_t k = 0; k < count; ++k) {
            const RegisterWrite w{le32(p + 12 + 8 * k), le32(p + 16 + 8 * k)};
            // One bad register drops the whole message.
            if (type == RegisterMessage && w.reg >= registers_) {
                valid = false;
            }
            message.writes.push_back(w);
        }
        pos += need;
        if (!valid) {
            ++rejected_;
            continue;
        }
        log_.push_back(message);
        complete.push_back(std::move(message));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
    return complete;
}

} // namespace sim

#ifndef TAVU_DEVICELIB_FTDI_TRAVIKMESSAGEMAP_H
#define TAVU_DEVICELIB_FTDI_TRAVIKMESSAGEMAP_H

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>

// A flag per 16-bit message code: whether a received code is acknowledged or
// queued, whether a sent opcode waits for its acknowledgement. A code never
// set reads false, and looking a code up never changes the map, so the
// receive thread may read it while the application changes one entry: every
// flag is one bit of an atomic word.
class TravikMessageMap {
public:
    TravikMessageMap();
    TravikMessageMap(std::initializer_list<std::pair<uint16_t, bool>> entries);
    TravikMessageMap(const TravikMessageMap&) = delete;
    TravikMessageMap& operator=(const TravikMessageMap&) = delete;

    // The family's maps as a device starts with them; a received code is the
    // sent opcode with bit 15 set, and a code absent from a map reads false.
    // Per received code: a good frame is answered with an acknowledgement, a
    // damaged payload with a nack.
    static TravikMessageMap receivedAcknowledged();
    // Per received code: the receive loop queues the message.
    static TravikMessageMap receivedQueued();
    // Per sent opcode: the command waits for the acknowledgement.
    static TravikMessageMap sentAcknowledged();

    // The flag of code; false when it was never set.
    bool at(uint16_t code) const;
    void set(uint16_t code, bool value);

private:
    static constexpr std::size_t CodesPerWord = 64;
    std::array<std::atomic<uint64_t>, 0x10000 / CodesPerWord> bits_;
};

#endif

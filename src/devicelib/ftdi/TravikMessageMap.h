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

    // The flag of code; false when it was never set.
    bool at(uint16_t code) const;
    void set(uint16_t code, bool value);

private:
    static constexpr std::size_t CodesPerWord = 64;
    std::array<std::atomic<uint64_t>, 0x10000 / CodesPerWord> bits_;
};

#endif

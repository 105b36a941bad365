/*
 * Stores one bit per 16-bit code in an array of 64-bit atomic words and builds the three tables a
 * device starts with. The list constructor first clears the words through the default one, then
 * applies its entries with the same call that later changes use. Lookups and changes find their
 * word and bit by the same arithmetic and take no lock.
 */
#include "devicelib/ftdi/TravikMessageMap.h"

#include "devicelib/ftdi/wire/TravikOpcodes.h"

TravikMessageMap::TravikMessageMap()
{
    // No other thread can reach the map during construction, so relaxed stores are enough.
    for (std::atomic<uint64_t>& word : bits_) {
        word.store(0, std::memory_order_relaxed);
    }
}

TravikMessageMap::TravikMessageMap(std::initializer_list<std::pair<uint16_t, bool>> entries)
    : TravikMessageMap()
{
    for (const std::pair<uint16_t, bool>& entry : entries) {
        set(entry.first, entry.second);
    }
}

bool TravikMessageMap::at(uint16_t code) const
{
    // Code 0x1802 is 6146: word 96, bit 2. The largest code, 0xFFFF, falls in word 1023, the last
    // one, so the index needs no range check.
    const uint64_t word = bits_[code / CodesPerWord].load(std::memory_order_acquire);
    return ((word >> (code % CodesPerWord)) & 1u) != 0;
}

void TravikMessageMap::set(uint16_t code, bool value)
{
    // The one must be 64 bits wide, since the shift goes up to 63.
    const uint64_t bit = uint64_t{1} << (code % CodesPerWord);
    std::atomic<uint64_t>& word = bits_[code / CodesPerWord];
    if (value) {
        // An atomic read-modify-write, so that a simultaneous change to another code in the same
        // word is not lost.
        word.fetch_or(bit, std::memory_order_acq_rel);
    } else {
        word.fetch_and(~bit, std::memory_order_acq_rel);
    }
}

// clang-format off
TravikMessageMap TravikMessageMap::receivedAcknowledged()
{
    return {{TravikRxAck, false},
        {TravikRxNack, false},
        {TravikRxPing, true},
        {TravikRxFwResetAnswer, false},
        {TravikRxVoltageOffset, true},
        {TravikRxHeader, false},
        {TravikRxData, false},
        {TravikRxTail, true},
        {TravikRxSaturation, false}};
}

TravikMessageMap TravikMessageMap::receivedQueued()
{
    return {{TravikRxAck, false},
        {TravikRxNack, false},
        {TravikRxPing, false},
        {TravikRxFwResetAnswer, true},
        {TravikRxVoltageOffset, true},
        {TravikRxHeader, true},
        {TravikRxData, true},
        {TravikRxTail, true},
        {TravikRxSaturation, true},
        {TravikRxDataLoss, false},
        {TravikRxOverflow, false}};
}

TravikMessageMap TravikMessageMap::sentAcknowledged()
{
    return {{TravikOpAck, false},
        {TravikOpNack, false},
        {TravikOpPing, true},
        {0x0004, true},
        {TravikOpSamplingRate, true},
        {TravikOpSwitchWords, true},
        {TravikOpRegisters, true},
        {TravikOpFwReset, false},
        {TravikOpVoltageProtocolStruct, true},
        {TravikOpVoltageProtocolStep, true},
        {TravikOpVoltageProtocolRamp, true},
        {TravikOpVoltageProtocolSine, true},
        {TravikOpStartProtocol, true},
        {TravikOpCurrentProtocolStruct, true},
        {TravikOpCurrentProtocolStep, true},
        {TravikOpCurrentProtocolRamp, true},
        {TravikOpCurrentProtocolSine, true},
        {TravikOpSelectChannel, true},
        {0x1802, true},
        {0x1803, true},
        {TravikOpOutputTrigger, true},
        {TravikOpNone, false}};
}
// clang-format on

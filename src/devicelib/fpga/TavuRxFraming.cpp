// The framing tables and the received type filter of the FPGA-board
// devices.
#include "devicelib/fpga/TavuRxFraming.h"

#include "devicelib/core/MsgTypeId.h"

namespace {

// Message types queued by a new device.
constexpr uint16_t EnabledByDefault[] = {
    0x8803, 0x9801, MsgTypeIdAcquisitionHeader, MsgTypeIdAcquisitionData, MsgTypeIdAcquisitionTail};

} // namespace

TavuRxFraming::TavuRxFraming()
    : wordOffsets_(RxFrameKindsNum, RxFrameTypeAbsent)
    , wordLengths_(RxFrameKindsNum, 0)
{
    for (std::atomic<uint64_t>& bits : enabledTypes_) {
        bits.store(0, std::memory_order_relaxed);
    }
    for (uint16_t type : EnabledByDefault) {
        setTypeEnabled(type, true);
    }
}

ErrorCodes_t TavuRxFraming::setTypeEnabled(uint16_t messageType, bool enabled)
{
    const uint16_t type = static_cast<uint16_t>(messageType | 0x8000u);
    const uint64_t bit = uint64_t{1} << (type & 63u);
    std::atomic<uint64_t>& word = enabledTypes_[type >> 6];
    if (enabled) {
        word.fetch_or(bit, std::memory_order_relaxed);
    } else {
        word.fetch_and(~bit, std::memory_order_relaxed);
    }
    return Success;
}

RxFrameFormat TavuRxFraming::format(uint32_t syncBytes, bool blockedDataKind,
    uint16_t voltageChannels, uint16_t currentChannels) const
{
    RxFrameFormat format;
    format.syncBytes = syncBytes;
    format.syncWord = syncWord_;
    format.blockedDataKind = blockedDataKind;
    format.maxPayloadBytes = maxPayloadBytes_;
    for (uint16_t k = 0; k < RxFrameKindsNum; ++k) {
        format.typeWords[k] = k < wordOffsets_.size() ? wordOffsets_[k] : RxFrameTypeAbsent;
        format.lengths[k] = k < wordLengths_.size() ? wordLengths_[k] : 0;
    }
    format.voltageChannels = voltageChannels;
    format.currentChannels = currentChannels;
    return format;
}

TavuRxFraming::BreakMark_t TavuRxFraming::breakMark() const
{
    // The bytes of the lost stream end anywhere in a frame. The mark is as
    // long as the longest frame, so that a frame cut by the break always
    // finds mark bytes where its closing sync word should be and is dropped
    // and counted as lost; a shorter mark lets the frame's closing sync
    // check land on the new stream's sync word, and the cut frame would pass
    // with the break in its payload and no loss reported.
    const uint32_t syncBytes = syncWord_ > 0xFFFFu ? 4 : 2;
    const uint32_t markBytes = 4 + maxPayloadBytes_ + syncBytes;
    // The first byte of the sync word as it goes over the wire, inverted:
    // never the start of a sync word.
    const uint8_t firstSyncByte = static_cast<uint8_t>(syncWord_ >> (8 * (syncBytes - 1)));
    return {markBytes, static_cast<uint8_t>(~firstSyncByte)};
}

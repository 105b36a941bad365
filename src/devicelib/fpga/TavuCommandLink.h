#ifndef TAVU_DEVICELIB_FPGA_TAVUCOMMANDLINK_H
#define TAVU_DEVICELIB_FPGA_TAVUCOMMANDLINK_H

#include "devicelib/core/BoolCoder.h"
#include "devicelib/core/DoubleCoder.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ChannelModel;

// Type of an outgoing message; the transport turns it into the trigger that
// follows the register writes.
enum TxMsgType_t : int32_t {
    // Register writes only.
    TxMsgTypeCommand = 0,
    // Start or stop a protocol.
    TxMsgTypeProtocol = 1,
    // Start the state array.
    TxMsgTypeStateArray = 2,
    TxMsgTypeZap = 3
};

// What the command groups of an FPGA-board device need of the device: the
// steps that write its register image and queue the changed window, and its
// channel models; and the checks every command makes before it encodes.
//
// The steps are called with the device's commandMutex held, as every
// command body is; they take no lock of their own but the outgoing queue's
// (queueIfApplied, queueMessage), briefly.
class TavuCommandLink {
public:
    // Encode into the register image, widening the changed window;
    // encodeDouble answers the value applied (clamped and quantised by the
    // coder).
    virtual void encodeBool(const BoolCoder* coder, uint32_t value) = 0;
    virtual double encodeDouble(const DoubleCoder* coder, double value) = 0;
    // Queues the changed window as a command message when apply is set, and
    // then answers the link status (a message the transport dropped, or a
    // board it lost, is reported by the next command that sends).
    virtual ErrorCodes_t queueIfApplied(bool apply) = 0;
    // Queues the changed window, or with wholeImage the whole image, as one
    // outgoing message of the type, and then answers the link status.
    virtual ErrorCodes_t queueMessage(TxMsgType_t type, bool wholeImage) = 0;
    // The channel's model, or null before the channel data exist.
    virtual ChannelModel* channelModelAt(uint16_t channelIdx) const = 0;
    // The link status, as the commands answer it once they have queued.
    virtual ErrorCodes_t commandLinkStatus() const = 0;
    // Queues the changed window as a command message when apply is set,
    // and answers the link status whether it queued or not (where
    // queueIfApplied answers Success when it does not queue).
    ErrorCodes_t queueIfAppliedThenStatus(bool apply)
    {
        return apply ? queueMessage(TxMsgTypeCommand, false) : commandLinkStatus();
    }

    // Whether every value is a finite number. A value that is not (NaN, an
    // infinity) is no setting: the commands refuse it with
    // ErrorValueOutOfRange before anything is encoded, since NaN would slip
    // through every range test (its comparisons are all false).
    static bool allFinite(const std::vector<Measurement_t>& values);
    // ErrorValueOutOfRange for an empty index list, an index not below
    // count, or fewer values (valuesNum) than indexes; else Success.
    static ErrorCodes_t checkIndexes(
        const std::vector<uint16_t>& indexes, std::size_t count, std::size_t valuesNum);
    // The coder at idx, or null when the vector holds none there.
    template <typename Coder>
    static Coder* coderAt(const std::vector<Coder*>& coders, std::size_t idx)
    {
        return idx < coders.size() ? coders[idx] : nullptr;
    }
    // The range at idx, or null when the vector holds none there.
    static const RangedMeasurement_t* rangeAt(
        const std::vector<RangedMeasurement_t>& ranges, std::size_t idx)
    {
        return idx < ranges.size() ? &ranges[idx] : nullptr;
    }
    // Whether the vector holds a coder for every listed index.
    template <typename Coder>
    static bool codersCover(const std::vector<Coder*>& coders, const std::vector<uint16_t>& indexes)
    {
        for (uint16_t idx : indexes) {
            if (coderAt(coders, idx) == nullptr) {
                return false;
            }
        }
        return true;
    }

protected:
    ~TavuCommandLink() = default;
};

#endif

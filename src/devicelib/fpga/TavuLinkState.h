#ifndef TAVU_DEVICELIB_FPGA_TAVULINKSTATE_H
#define TAVU_DEVICELIB_FPGA_TAVULINKSTATE_H

#include "devicelib/core/ErrorCodes.h"

#include <atomic>

// The state of the link between an FPGA-board device and its board: the
// failures that happen after a command has returned, which the transport
// reports from its communication thread, and the code that commands and
// the message consumer answer for them.
//
// A board the transport lost and could not open again weighs more than a
// dropped message: status() answers the lost board's code while there is
// one, else ErrorSendMessageFailed from a dropped message until the whole
// register image has been written to the board again, else Success.
//
// Owns no lock: both flags are atomic, written by the transport's threads
// and read by any thread.
class TavuLinkState {
public:
    TavuLinkState() = default;
    TavuLinkState(const TavuLinkState&) = delete;
    TavuLinkState& operator=(const TavuLinkState&) = delete;

    ErrorCodes_t status() const;
    // The lost board's code, Success while the board is there.
    ErrorCodes_t lostCode() const { return lostCode_.load(); }
    // The board is lost and could not be opened again (a code), or it is
    // back (Success).
    void setLost(ErrorCodes_t code) { lostCode_ = code; }
    // A queued message was dropped (true), or the whole image has been
    // written again (false).
    void setMessageDropped(bool dropped) { messageDropped_ = dropped; }

private:
    std::atomic<ErrorCodes_t> lostCode_{Success};
    std::atomic<bool> messageDropped_{false};
};

#endif

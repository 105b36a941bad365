#ifndef TAVU_UI_ERRORTEXTS_H
#define TAVU_UI_ERRORTEXTS_H

#include "devicelib/core/ErrorCodes.h"
#include "ui/ProtocolListError.h"

#include <QString>

#include <cstdint>

// The message and the hint that the user sees for each code of the three
// code families: device results, protocol start outcomes and protocol-list
// errors. Each function answers the empty text for a value outside its table;
// the success value of every table has the message "NONE", which means that
// nothing is shown.
class ErrorTexts {
public:
    static QString deviceErrorMessage(ErrorCodes_t code);
    static QString deviceErrorHint(ErrorCodes_t code);

    // Protocol start outcome: 0 started, 1 to 9 refused, 10 inhibited.
    static QString protocolStatusMessage(uint32_t status);
    static QString protocolStatusHint(uint32_t status);

    static QString protocolListErrorMessage(ProtocolListError_t error);
    static QString protocolListErrorHint(ProtocolListError_t error);

    // The text of the warning box: the message, then ":\n" and the hint, or
    // "." when there is no hint. Empty when the message is "NONE", meaning
    // that no box is shown.
    static QString boxText(const QString& message, const QString& hint);

    // home + "/TAVU/Protocols/" + baseName + ".yaml".
    static QString protocolPath(const QString& baseName);
};

#endif

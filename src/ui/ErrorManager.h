#ifndef TAVU_UI_ERRORMANAGER_H
#define TAVU_UI_ERRORMANAGER_H

#include "devicelib/core/ErrorCodes.h"
#include "ui/ProtocolListError.h"

#include <QMessageBox>
#include <QString>

#include <cstdint>

// The outcome of a protocol start; the protocol model defines its values
// (0 started, 1 to 9 refused, 10 inhibited) on this underlying type.
enum ProtocolApplicationStatus_t : uint32_t;

// Shows a code to the user: constructing an ErrorManager shows a modal
// warning titled with the program name, with the message for the code and,
// after a colon and a line break, its hint (a full stop when there is none),
// and returns when the user has closed it. Success values show nothing.
// The object itself is never shown; the box goes through ModalSeam.
class ErrorManager : public QMessageBox {
    Q_OBJECT

public:
    ErrorManager(const QString& message, const QString& hint);
    explicit ErrorManager(ErrorCodes_t code);
    explicit ErrorManager(ProtocolApplicationStatus_t status);
    explicit ErrorManager(ProtocolListError_t error);
};

#endif

/*
 * Shows an error as a warning while the object is being constructed, so creating one is all a
 * caller does. The constructors for codes look up a message and a hint and delegate to the one
 * that takes texts.
 */
#include "controllers/ErrorManager.h"

#include "controllers/ErrorTexts.h"
#include "controllers/ProgramInfo.h"
#include "view/ModalSeam.h"

ErrorManager::ErrorManager(const QString& message, const QString& hint)
    : QMessageBox()
{
    const QString text = ErrorTexts::boxText(message, hint);
    // An empty text means there is nothing to tell, and no box appears.
    if (text.isEmpty()) {
        return;
    }
    ModalSeam::warning(ProgramInfo::name(), text);
}

ErrorManager::ErrorManager(ErrorCodes_t code)
    : ErrorManager(ErrorTexts::deviceErrorMessage(code), ErrorTexts::deviceErrorHint(code))
{ }

ErrorManager::ErrorManager(ProtocolApplicationStatus_t status)
    : ErrorManager(ErrorTexts::protocolStatusMessage(static_cast<uint32_t>(status)),
        ErrorTexts::protocolStatusHint(static_cast<uint32_t>(status)))
{ }

ErrorManager::ErrorManager(ProtocolListError_t error)
    : ErrorManager(
        ErrorTexts::protocolListErrorMessage(error), ErrorTexts::protocolListErrorHint(error))
{ }

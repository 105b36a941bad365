/*
 * Each code constructor looks up a message and a hint in ErrorTexts and delegates to the
 * constructor for two texts, which joins them and shows the result through ModalSeam.
 */
#include "ui/ErrorManager.h"

#include "ui/ErrorTexts.h"
#include "ui/ModalSeam.h"
#include "ui/ProgramInfo.h"

ErrorManager::ErrorManager(const QString& message, const QString& hint)
    : QMessageBox()
{
    const QString text = ErrorTexts::boxText(message, hint);
    // Success codes bring the message "NONE", which boxText turns into the empty text, so no box
    // opens.
    if (text.isEmpty()) {
        return;
    }
    ModalSeam::warning(program_info::name(), text);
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

#ifndef TAVU_MAIN_APPSETUP_H
#define TAVU_MAIN_APPSETUP_H

#include <QString>

// The start-up steps that main runs before it builds MainController.
namespace app_setup {

// Registers, by name, every value type that travels in a queued signal.
void registerQueuedTypes();

// Sets the organisation and application names under which every QSettings
// of the program opens the store. Needs the application object.
void setSettingsIdentity();

// home + "/TAVU/Recordings/" and home + "/TAVU/Protocols/".
QString recordingsFolder();
QString protocolsFolder();

// Creates both folders. When one cannot be made (a file named like the
// program's folder, no permission) the user is told once, through the error
// display, which folder and why; the program goes on, and each recording
// into that folder is refused with the same reason. Answers whether both
// folders exist.
bool createDataFolders();

// Installs the protocol editor that every stored protocol builds, its time
// cursor and the cursors manager that the protocol plots and previews make.
void installProtocolEditorParts();

} // namespace app_setup

#endif

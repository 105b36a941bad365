#ifndef TAVU_MAIN_APPSETUP_H
#define TAVU_MAIN_APPSETUP_H

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The start-up steps that main runs before it builds MainController.
namespace app_setup {

// Every view is drawn by the raster engine: on X the platform's OpenGL
// integration would only load the system's GL driver (with software
// rendering, tens of MiB of resident code) for nothing. Asks for none unless
// the user has set QT_XCB_GL_INTEGRATION; other platforms ignore it. Runs
// before the application object is made.
void avoidOpenGlIntegration();

// Registers, by name, every value type that travels in a queued signal.
void registerQueuedTypes();

// Sets the organisation and application names under which every QSettings
// of the program opens the store. Needs the application object.
void setSettingsIdentity();

// A settings file larger than this is not read: the program's own settings
// (layouts, colours of up to 384 channels, paths) take some tens of KiB.
inline constexpr qint64 MaxSettingsFileBytes = 4LL * 1024 * 1024;

// The files that Qt's settings store reads for the program's organisation
// and application, and the lock files it opens when it writes: under the
// user's folder the application's file, its lock file, the organisation's
// file and its lock file; under each system folder the application's file
// and the organisation's file.
QStringList settingsFiles(const QString& userFolder, const QStringList& systemFolders);

// Qt's settings store reads each of its files whole, and waits for ever on a
// FIFO. Before the program's first QSettings, every file of settingsFiles
// that exists is checked through the application's bounded reader. When a
// file is not a regular file of at most MaxSettingsFileBytes, the store of
// its scope (user or system) moves, for this run, to an empty folder of its
// own: the program starts with default settings, and the file is left as it
// is (nothing reads it or writes to it). The user is told, through the error
// display, which file and why. Answers that folder, or null when every file
// is sound; keep it until the program ends. Needs the application object.
std::unique_ptr<QTemporaryDir> protectSettingsStore(
    const QString& userFolder, const QStringList& systemFolders);

// The same for the folders where Qt's store keeps the program's settings on
// this system: the user's configuration folder and the system's ones.
std::unique_ptr<QTemporaryDir> protectSettingsStore();

// home + "/TAVU/Recordings/" and home + "/TAVU/Protocols/".
QString recordingsFolder();
QString protocolsFolder();

// Creates both folders. When one cannot be made (a file named like the
// program's folder, no permission) the user is told once, through the error
// display, which folder and why; the program goes on, and each recording
// into that folder is refused with the same reason. Answers whether both
// folders exist.
bool createDataFolders();

// Copies into the protocols folder each protocol file shipped in the
// working folder's "Protocols/" that the user lacks (ShippedProtocols).
// What cannot be copied goes to the log: the protocol lists name each file
// they miss when they load.
void installShippedProtocols();

// Installs the protocol editor that every stored protocol builds, its time
// cursor and the cursors manager that the protocol plots and previews make.
void installProtocolEditorParts();

} // namespace app_setup

#endif

/*
 * Puts a replaceable handler in front of each Qt dialog or desktop call. Each public call looks at
 * its own slot, runs the handler if one is installed and otherwise goes to Qt. A slot is a static
 * std::function that its accessor returns by reference, so the same accessor serves for testing,
 * calling and replacing it. The setters swap the slot's content and hand back the old one. No lock
 * guards the slots.
 */
#include "ui/ModalSeam.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include <utility>

namespace {

// Handlers are installed and used in the GUI thread only.
ModalSeam::WarningHandler& warningHandler()
{
    // Built empty on the first call, so a setter may run even during static initialisation. An
    // empty std::function tests false, which selects the Qt path.
    static ModalSeam::WarningHandler handler;
    return handler;
}

ModalSeam::DialogHandler& dialogHandler()
{
    static ModalSeam::DialogHandler handler;
    return handler;
}

ModalSeam::OpenFileHandler& openFileHandler()
{
    static ModalSeam::OpenFileHandler handler;
    return handler;
}

} // namespace

void ModalSeam::warning(const QString& title, const QString& text)
{
    // An installed handler replaces the box entirely; without the return below, Qt's box would
    // open as well and wait for a user.
    if (warningHandler()) {
        warningHandler()(title, text);
        return;
    }
    QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
}

int ModalSeam::exec(QDialog& dialog)
{
    if (dialogHandler()) {
        return dialogHandler()(dialog);
    }
    return dialog.exec();
}

QString ModalSeam::getOpenFileName(
    QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    if (openFileHandler()) {
        return openFileHandler()(parent, caption, folder, filter);
    }
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

ModalSeam::WarningHandler ModalSeam::setWarningHandler(WarningHandler handler)
{
    // Moves the new handler in and answers the previous one in a single step. A caller that keeps
    // the answer and passes it back later restores the earlier state, so replacements can be
    // nested.
    return std::exchange(warningHandler(), std::move(handler));
}

ModalSeam::DialogHandler ModalSeam::setDialogHandler(DialogHandler handler)
{
    return std::exchange(dialogHandler(), std::move(handler));
}

ModalSeam::OpenFileHandler ModalSeam::setOpenFileHandler(OpenFileHandler handler)
{
    return std::exchange(openFileHandler(), std::move(handler));
}

// Folders: choosing one, telling the user about one, showing one.

namespace {

ModalSeam::FolderHandler& folderHandler()
{
    static ModalSeam::FolderHandler handler;
    return handler;
}

ModalSeam::InformationHandler& informationHandler()
{
    static ModalSeam::InformationHandler handler;
    return handler;
}

ModalSeam::OpenFolderHandler& openFolderHandler()
{
    static ModalSeam::OpenFolderHandler handler;
    return handler;
}

} // namespace

QString ModalSeam::getExistingDirectory(
    QWidget* parent, const QString& caption, const QString& folder)
{
    if (folderHandler()) {
        return folderHandler()(parent, caption, folder);
    }
    return QFileDialog::getExistingDirectory(
        parent, caption, folder, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void ModalSeam::information(const QString& title, const QString& text)
{
    // Delegates with no parent, so both overloads go through the same slot.
    information(nullptr, title, text);
}

void ModalSeam::information(QWidget* parent, const QString& title, const QString& text)
{
    if (informationHandler()) {
        // The handler is not given the parent, so it cannot tell the two overloads apart.
        informationHandler()(title, text);
        return;
    }
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void ModalSeam::openFolder(const QString& path)
{
    if (openFolderHandler()) {
        openFolderHandler()(path);
        return;
    }
    // A local-file URL: the path is never read as a URL of another scheme.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

ModalSeam::FolderHandler ModalSeam::setFolderHandler(FolderHandler handler)
{
    return std::exchange(folderHandler(), std::move(handler));
}

ModalSeam::InformationHandler ModalSeam::setInformationHandler(InformationHandler handler)
{
    return std::exchange(informationHandler(), std::move(handler));
}

ModalSeam::OpenFolderHandler ModalSeam::setOpenFolderHandler(OpenFolderHandler handler)
{
    return std::exchange(openFolderHandler(), std::move(handler));
}

// Colours.

namespace {

ModalSeam::ColorHandler& colorHandler()
{
    static ModalSeam::ColorHandler handler;
    return handler;
}

} // namespace

QColor ModalSeam::getColor(const QColor& initial, QWidget* parent, const QString& title)
{
    if (colorHandler()) {
        return colorHandler()(initial, parent, title);
    }
    return QColorDialog::getColor(initial, parent, title);
}

ModalSeam::ColorHandler ModalSeam::setColorHandler(ColorHandler handler)
{
    return std::exchange(colorHandler(), std::move(handler));
}

// Saving: asking for the name of a file to write.

namespace {

ModalSeam::SaveFileHandler& saveFileHandler()
{
    static ModalSeam::SaveFileHandler handler;
    return handler;
}

} // namespace

QString ModalSeam::getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
    const QString& filter, bool confirmOverwrite)
{
    if (saveFileHandler()) {
        // The handler's signature has no confirmOverwrite; the flag only shapes the options of
        // Qt's own dialog below.
        return saveFileHandler()(parent, caption, folder, filter);
    }
    // Empty options keep Qt's default, which is to ask before an existing file is chosen.
    const QFileDialog::Options options
        = confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite;
    // The null argument is where Qt would report the filter the user picked, so callers do not
    // learn it.
    return QFileDialog::getSaveFileName(parent, caption, folder, filter, nullptr, options);
}

ModalSeam::SaveFileHandler ModalSeam::setSaveFileHandler(SaveFileHandler handler)
{
    return std::exchange(saveFileHandler(), std::move(handler));
}

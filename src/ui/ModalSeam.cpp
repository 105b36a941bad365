#include "ui/ModalSeam.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include <utility>

namespace {

// Handlers are installed and used in the GUI thread only.
ModalSeam::WarningHandler& warningHandler()
{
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

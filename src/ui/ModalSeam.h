#ifndef TAVU_UI_MODALSEAM_H
#define TAVU_UI_MODALSEAM_H

#include <QString>

#include <functional>

class QDialog;
class QWidget;

// Every modal box, modal dialog run and file dialog of the application goes
// through here. By default each call does what Qt does (a warning box, the
// dialog's exec, the native file dialog); a test installs its own handler so
// that nothing waits for a user.
class ModalSeam {
public:
    // Shows a modal warning box with one OK button and returns when it closes.
    using WarningHandler = std::function<void(const QString& title, const QString& text)>;
    // Runs a dialog modally; answers what its exec would answer.
    using DialogHandler = std::function<int(QDialog& dialog)>;
    // Asks for a file to open; answers its path, or the empty text.
    using OpenFileHandler = std::function<QString(
        QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>;

    static void warning(const QString& title, const QString& text);
    static int exec(QDialog& dialog);
    static QString getOpenFileName(
        QWidget* parent, const QString& caption, const QString& folder, const QString& filter);

    // Each setter answers the handler it replaces; an empty handler restores
    // Qt's own behaviour.
    static WarningHandler setWarningHandler(WarningHandler handler);
    static DialogHandler setDialogHandler(DialogHandler handler);
    static OpenFileHandler setOpenFileHandler(OpenFileHandler handler);
};

#endif

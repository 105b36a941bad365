#ifndef TAVU_UI_MODALSEAM_H
#define TAVU_UI_MODALSEAM_H

#include <QColor>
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

    // Folders: choosing one, telling the user about one, showing one.

    // Asks for an existing folder (folders only, symbolic links not
    // resolved); answers its path, or the empty text when cancelled.
    using FolderHandler
        = std::function<QString(QWidget* parent, const QString& caption, const QString& folder)>;
    // Shows a modal information box with one OK button and returns when it
    // closes.
    using InformationHandler = std::function<void(const QString& title, const QString& text)>;
    // Opens a local folder in the desktop's file browser.
    using OpenFolderHandler = std::function<void(const QString& path)>;

    static QString getExistingDirectory(
        QWidget* parent, const QString& caption, const QString& folder);
    static void information(const QString& title, const QString& text);
    // The same, centred on parent.
    static void information(QWidget* parent, const QString& title, const QString& text);
    static void openFolder(const QString& path);

    static FolderHandler setFolderHandler(FolderHandler handler);
    static InformationHandler setInformationHandler(InformationHandler handler);
    static OpenFolderHandler setOpenFolderHandler(OpenFolderHandler handler);

    // Colours.

    // Asks for a colour, starting at initial; answers it, or an invalid
    // colour when cancelled.
    using ColorHandler
        = std::function<QColor(const QColor& initial, QWidget* parent, const QString& title)>;

    static QColor getColor(const QColor& initial, QWidget* parent, const QString& title);

    static ColorHandler setColorHandler(ColorHandler handler);
    // Saving: asking for the name of a file to write.

    // Asks for a file to save to; answers its path as given (no extension
    // added), or the empty text when cancelled. Without confirmOverwrite
    // the dialog does not ask before choosing an existing file.
    using SaveFileHandler = std::function<QString(
        QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>;

    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
        const QString& filter, bool confirmOverwrite = true);

    static SaveFileHandler setSaveFileHandler(SaveFileHandler handler);
};

#endif

#ifndef TAVU_TESTS_SUPPORT_GUITESTENVIRONMENT_H
#define TAVU_TESTS_SUPPORT_GUITESTENVIRONMENT_H

// The surroundings of a widget or controller test: a temporary home folder,
// a settings store of its own inside it under the program's organisation and
// application names, and handlers for every modal box, dialog and file
// dialog, so that nothing waits for a user. Build one in initTestCase (the
// application object exists by then) and keep it for the whole test program.

#include "ui/ModalSeam.h"

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageLogContext>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace tavu_test {

class GuiTestEnvironment {
public:
    GuiTestEnvironment()
        : previousHome_(qgetenv("HOME"))
    {
        // The offscreen platform says, for nearly every window it shows,
        // that it lacks a window-manager feature; those lines would bury a
        // failure's own message in the test's output.
        previousMessageHandler() = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (type == QtWarningMsg && message.startsWith("This plugin does not support")) {
                    return;
                }
                if (QtMessageHandler previous = previousMessageHandler()) {
                    previous(type, context, message);
                } else {
                    fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
                }
            });
        qputenv("HOME", home_.path().toUtf8());
        QSettings::setPath(
            QSettings::NativeFormat, QSettings::UserScope, home_.path() + "/settings");
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home_.path() + "/settings");
        QCoreApplication::setOrganizationName("Quelvarn");
        QCoreApplication::setApplicationName("TAVU");
        ModalSeam::setWarningHandler([this](const QString& title, const QString& text) {
            warnings.push_back({title, text});
        });
        ModalSeam::setDialogHandler([this](QDialog& dialog) {
            dialogs.push_back(dialog.windowTitle());
            return onDialog ? onDialog(dialog) : static_cast<int>(QDialog::Rejected);
        });
        ModalSeam::setOpenFileHandler(
            [this](QWidget*, const QString& caption, const QString& folder, const QString& filter) {
                fileDialogs.push_back({caption, folder, filter});
                return fileToOpen;
            });
        ModalSeam::setFolderHandler(
            [this](QWidget* parent, const QString& caption, const QString& folder) {
                folderDialogs.push_back({parent, caption, folder});
                return folderToChoose;
            });
        ModalSeam::setInformationHandler([this](const QString& title, const QString& text) {
            informations.push_back({title, text});
        });
        ModalSeam::setOpenFolderHandler([this](const QString& path) { openedFolders << path; });
        ModalSeam::setColorHandler(
            [this](const QColor& initial, QWidget* parent, const QString& title) {
                colorDialogs.push_back({initial, parent, title});
                return colorToChoose;
            });
        ModalSeam::setSaveFileHandler(
            [this](QWidget*, const QString& caption, const QString& folder, const QString& filter) {
                saveFileDialogs.push_back({caption, folder, filter});
                return fileToSave;
            });
    }

    ~GuiTestEnvironment()
    {
        ModalSeam::setWarningHandler(nullptr);
        ModalSeam::setDialogHandler(nullptr);
        ModalSeam::setOpenFileHandler(nullptr);
        ModalSeam::setFolderHandler(nullptr);
        ModalSeam::setInformationHandler(nullptr);
        ModalSeam::setOpenFolderHandler(nullptr);
        ModalSeam::setColorHandler(nullptr);
        ModalSeam::setSaveFileHandler(nullptr);
        qInstallMessageHandler(previousMessageHandler());
        qputenv("HOME", previousHome_);
    }

    GuiTestEnvironment(const GuiTestEnvironment&) = delete;
    GuiTestEnvironment& operator=(const GuiTestEnvironment&) = delete;

    QString homePath() const { return home_.path(); }

    // Gives the protocol lists of a connection their files (the resting
    // protocols and the last protocols), each with no protocol, so that
    // they load quietly. False when a file cannot be written.
    bool writeEmptyProtocolFiles() const
    {
        const QString folder = homePath() + "/TAVU/Protocols/";
        QDir().mkpath(folder);
        for (const char* name : {"vhold0.yaml", "ihold0.yaml", "last.yaml"}) {
            QFile file(folder + name);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write("protocols:\n  voltageprotocols: []\n  currentprotocols: []\n") < 0) {
                return false;
            }
        }
        return true;
    }

    // Writes the last protocols' file of the protocol lists. False when it
    // cannot be written.
    bool writeLastProtocols(const QByteArray& content) const
    {
        QFile last(homePath() + "/TAVU/Protocols/last.yaml");
        return last.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && last.write(content) == content.size();
    }

    // The first warning shown, for a failure message.
    QString firstWarning() const { return warnings.empty() ? QString() : warnings[0].text; }
    // Every warning shown, title and text, one a line, for a failure
    // message.
    QString allWarnings() const
    {
        QStringList lines;
        for (const Warning& w : warnings) {
            lines << w.title + ": " + w.text;
        }
        return lines.join('\n');
    }

    // Forgets what was shown and empties the settings store.
    void reset()
    {
        warnings.clear();
        dialogs.clear();
        fileDialogs.clear();
        onDialog = nullptr;
        fileToOpen.clear();
        folderDialogs.clear();
        folderToChoose.clear();
        informations.clear();
        openedFolders.clear();
        colorDialogs.clear();
        colorToChoose = QColor();
        saveFileDialogs.clear();
        fileToSave.clear();
        QSettings().clear();
    }

    struct Warning {
        QString title;
        QString text;
    };
    struct FileDialog {
        QString caption;
        QString folder;
        QString filter;
    };

    std::vector<Warning> warnings;
    // Window titles of the dialogs run modally, in order.
    QStringList dialogs;
    std::vector<FileDialog> fileDialogs;
    // Decides what a dialog run answers (Rejected when unset); it may act on
    // the dialog first.
    std::function<int(QDialog&)> onDialog;
    // What the file dialog answers; empty means cancelled.
    QString fileToOpen;

    struct FolderDialog {
        QWidget* parent;
        QString caption;
        QString folder;
    };
    std::vector<FolderDialog> folderDialogs;
    // What the folder chooser answers; empty means cancelled.
    QString folderToChoose;
    // Information boxes, with the fields of a warning.
    std::vector<Warning> informations;
    // Folders that would have opened in the file browser, in order.
    QStringList openedFolders;

    struct ColorDialog {
        QColor initial;
        QWidget* parent;
        QString title;
    };
    std::vector<ColorDialog> colorDialogs;
    // What the colour dialog answers; an invalid colour means cancelled.
    QColor colorToChoose;
    // File-save dialogs, with the fields of a file dialog.
    std::vector<FileDialog> saveFileDialogs;
    // What the file-save dialog answers; empty means cancelled.
    QString fileToSave;

private:
    // The handler in place before the environment's (QtTest's own), which
    // takes every message the environment does not drop.
    static QtMessageHandler& previousMessageHandler()
    {
        static QtMessageHandler previous = nullptr;
        return previous;
    }

    QTemporaryDir home_;
    QByteArray previousHome_;
};

} // namespace tavu_test

#endif

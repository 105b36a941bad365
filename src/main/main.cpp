#include "main/AppSetup.h"
#include "main/MainController.h"

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

int main(int argc, char* argv[])
{
    app_setup::avoidOpenGlIntegration();
    QApplication app(argc, argv);
    app_setup::registerQueuedTypes();
    app_setup::setSettingsIdentity();
    // Before anything opens the settings store: a settings file that is not
    // a regular file, or is huge, is left alone for this run.
    const std::unique_ptr<QTemporaryDir> settingsRefuge = app_setup::protectSettingsStore();
    app_setup::createDataFolders();
    app_setup::installShippedProtocols();
    app_setup::installProtocolEditorParts();

    int result = 0;
    {
        MainController controller;
        result = app.exec();
    }
    return result;
}

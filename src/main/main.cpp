#include "main/AppSetup.h"
#include "main/MainController.h"

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

int main(int argc, char* argv[])
{
    // Every view is drawn by the raster engine: on X the OpenGL integration
    // would only load the system's GL driver (with software rendering tens
    // of MiB of resident code) for nothing. A value the user sets is kept.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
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

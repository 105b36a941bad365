#include "main/AppSetup.h"
#include "main/MainController.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app_setup::registerQueuedTypes();
    app_setup::setSettingsIdentity();
    app_setup::createDataFolders();
    app_setup::installProtocolEditorParts();

    int result = 0;
    {
        MainController controller;
        result = app.exec();
    }
    return result;
}

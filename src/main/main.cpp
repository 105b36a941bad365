#include "main/AppSetup.h"
#include "main/MainController.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    AppSetup::registerQueuedTypes();
    AppSetup::setSettingsIdentity();
    AppSetup::createDataFolders();

    int result = 0;
    {
        MainController controller;
        result = app.exec();
    }
    return result;
}

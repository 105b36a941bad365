#include "main/AppSetup.h"

#include "controllers/DeviceMetaTypes.h"
#include "controllers/OffsetCorrectionController.h"
#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "pipeline/DataWriterConsumer.h"
#include "pipeline/PlotMessage.h"
#include "ui/ErrorManager.h"
#include "ui/ProgramInfo.h"
#include "view/RecordSettingsDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaType>
#include <QStringList>
#include <QVector>

#include <string>
#include <vector>

namespace app_setup {

void registerQueuedTypes()
{
    // The names under which the signals of the program declare these types;
    // Qt normalises each name before it stores it. The device library's
    // clamping modality lives in the global namespace, so it is registered
    // under its plain name.
    qRegisterMetaType<std::vector<std::string>>("std::vector <std::string>");
    qRegisterMetaType<ErrorCodes_t>("ErrorCodes_t");
    qRegisterMetaType<QVector<Measurement_t>>("QVector <Measurement_t>");
    qRegisterMetaType<RangedMeasurement_t>("RangedMeasurement_t");
    qRegisterMetaType<RecordSettingsDialog::RecordSettings_t>(
        "RecordSettingsDialog::RecordSettings_t");
    qRegisterMetaType<ClampingModality_t>("ClampingModality_t");
    qRegisterMetaType<OffsetCorrectionController::OffsetCorrectionCheck_t>(
        "OffsetCorrectionController::OffsetCorrectionCheck_t");
    qRegisterMetaType<PlotMessage>("PlotMessage");
}

void setSettingsIdentity()
{
    QCoreApplication::setOrganizationName(program_info::organisationName());
    QCoreApplication::setApplicationName(program_info::applicationName());
}

QString recordingsFolder()
{
    return QDir::homePath() + "/" + program_info::name() + "/Recordings/";
}

QString protocolsFolder()
{
    return QDir::homePath() + "/" + program_info::name() + "/Protocols/";
}

bool createDataFolders()
{
    QStringList problems;
    for (const QString& folder : {recordingsFolder(), protocolsFolder()}) {
        QString problem;
        if (!DataWriterConsumer::makeFolder(folder, &problem)) {
            problems << QDir::toNativeSeparators(folder) + QStringLiteral(": ") + problem;
        }
    }
    if (problems.isEmpty()) {
        return true;
    }
    ErrorManager shown(QStringLiteral("Couldn't create the folders for recordings and protocols"),
        problems.join(QStringLiteral("\n"))
            + QStringLiteral("\nNothing can be recorded or saved there until they can be made."));
    return false;
}

} // namespace app_setup

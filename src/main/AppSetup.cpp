#include "main/AppSetup.h"

#include "analysis/EventsDirection.h"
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
#include "view/protocol/CursorsManager.h"
#include "view/protocol/ProtocolCursor.h"
#include "view/protocol/ProtocolEditor.h"
#include "view/protocol/ProtocolWidget.h"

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
    // Qt normalises each name before it stores it. Types whose classes are
    // not part of the program yet are registered as they arrive, in their
    // place in this order.
    qRegisterMetaType<std::vector<std::string>>("std::vector <std::string>");
    qRegisterMetaType<ErrorCodes_t>("ErrorCodes_t");
    qRegisterMetaType<QVector<Measurement_t>>("QVector <Measurement_t>");
    qRegisterMetaType<RangedMeasurement_t>("RangedMeasurement_t");
    qRegisterMetaType<RecordSettingsDialog::RecordSettings_t>(
        "RecordSettingsDialog::RecordSettings_t");
    // The clamping modality under the name of the device library's
    // namespace; the library is built here without that namespace and the
    // program's signals declare the plain name, so that name stays as an
    // alias of the same type (a queued signal finds its type by the name it
    // declares).
    qRegisterMetaType<ClampingModality_t>("OstraCommLib::ClampingModality_t");
    qRegisterMetaType<ClampingModality_t>("ClampingModality_t");
    qRegisterMetaType<ProtocolWidget*>("ProtocolWidget *");
    qRegisterMetaType<OffsetCorrectionController::OffsetCorrectionCheck_t>(
        "OffsetCorrectionController::OffsetCorrectionCheck_t");
    qRegisterMetaType<PlotMessage>("PlotMessage");
    qRegisterMetaType<tavu::EventsDirection>("EventsDirection");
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

void installProtocolEditorParts()
{
    ProtocolCursor::install();
    CursorsManager::install();
    ProtocolEditor::install();
}

} // namespace app_setup

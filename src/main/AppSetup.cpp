#include "main/AppSetup.h"
#include "main/ShippedProtocols.h"

#include "analysis/EventsDirection.h"
#include "analysis/StatisticsResult.h"
#include "controllers/DeviceMetaTypes.h"
#include "controllers/OffsetCorrectionController.h"
#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "pipeline/DataWriterConsumer.h"
#include "pipeline/PlotMessage.h"
#include "pipeline/SafeYaml.h"
#include "ui/ErrorManager.h"
#include "ui/ProgramInfo.h"
#include "view/RecordSettingsDialog.h"
#include "view/protocol/CursorsManager.h"
#include "view/protocol/ProtocolCursor.h"
#include "view/protocol/ProtocolEditor.h"
#include "view/protocol/ProtocolWidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMetaType>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVector>

#include <string>
#include <vector>

namespace app_setup {

void avoidOpenGlIntegration()
{
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
}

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
    qRegisterMetaType<EventsDirection>("EventsDirection");
    qRegisterMetaType<StatisticsResult*>("StatisticsResult *");
    qRegisterMetaType<StatisticsResultWrapper>("StatisticsResultWrapper");
}

void setSettingsIdentity()
{
    QCoreApplication::setOrganizationName(program_info::organisationName());
    QCoreApplication::setApplicationName(program_info::applicationName());
}

QStringList settingsFiles(const QString& userFolder, const QStringList& systemFolders)
{
    const QString application = QStringLiteral("/") + program_info::organisationName()
        + QStringLiteral("/") + program_info::applicationName() + QStringLiteral(".conf");
    const QString organisation
        = QStringLiteral("/") + program_info::organisationName() + QStringLiteral(".conf");
    const QString lock = QStringLiteral(".lock");
    QStringList files{userFolder + application, userFolder + application + lock,
        userFolder + organisation, userFolder + organisation + lock};
    for (const QString& folder : systemFolders) {
        files << folder + application << folder + organisation;
    }
    return files;
}

namespace {

// Why the file at path may not be read by the settings store; empty when it
// is missing or sound.
QString settingsFileProblem(const QString& path)
{
    std::string text;
    QString problem;
    bool missing = false;
    if (SafeYaml::readFile(path, MaxSettingsFileBytes, text, problem, &missing) || missing) {
        return QString();
    }
    return problem;
}

} // namespace

std::unique_ptr<QTemporaryDir> protectSettingsStore(
    const QString& userFolder, const QStringList& systemFolders)
{
    const QStringList userFiles = settingsFiles(userFolder, {});
    QStringList problems;
    bool userRefused = false;
    bool systemRefused = false;
    for (const QString& file : settingsFiles(userFolder, systemFolders)) {
        const QString problem = settingsFileProblem(file);
        if (problem.isEmpty()) {
            continue;
        }
        problems << QDir::toNativeSeparators(file) + QStringLiteral(": ") + problem;
        if (userFiles.contains(file)) {
            userRefused = true;
        } else {
            systemRefused = true;
        }
    }
    if (problems.isEmpty()) {
        return nullptr;
    }
    // The store of a refused scope opens only files of an empty folder of
    // its own; if none can be made, a folder that does not exist holds no
    // settings either.
    auto refuge = std::make_unique<QTemporaryDir>();
    const QString folder = refuge->isValid()
        ? refuge->path()
        : QDir::tempPath() + QStringLiteral("/TAVU-settings-unavailable");
    const auto moveStore = [&folder](QSettings::Scope scope) {
        QSettings::setPath(QSettings::NativeFormat, scope, folder);
        QSettings::setPath(QSettings::IniFormat, scope, folder);
    };
    if (userRefused) {
        moveStore(QSettings::UserScope);
    }
    if (systemRefused) {
        moveStore(QSettings::SystemScope);
    }
    ErrorManager shown(QStringLiteral("The settings of ") + program_info::name()
            + QStringLiteral(" were not read"),
        problems.join(QStringLiteral("\n"))
            + QStringLiteral("\nThe program starts with default settings and keeps none of "
                             "this run's changes; the files named were left as they are."));
    return refuge;
}

std::unique_ptr<QTemporaryDir> protectSettingsStore()
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    const QString user = folders.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        : folders.takeFirst();
    return protectSettingsStore(user, folders);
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

void installShippedProtocols()
{
    const ShippedProtocols::Outcome outcome
        = ShippedProtocols::install(ShippedProtocols::shippedFolder(), protocolsFolder());
    for (const QString& problem : outcome.problems) {
        qWarning().noquote() << "Protocols:" << problem;
    }
}

void installProtocolEditorParts()
{
    ProtocolCursor::install();
    CursorsManager::install();
    ProtocolEditor::install();
}

} // namespace app_setup

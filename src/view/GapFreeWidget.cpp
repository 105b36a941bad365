#include "view/GapFreeWidget.h"

#include "ui/ModalSeam.h"
#include "ui/ProgramInfo.h"
#include "view/ImageResources.h"

#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

const char* const RecordPathKey = "Protocol/Settings/recordPath";
const char* const RecordNameKey = "Protocol/Settings/recordName";

const char* const RecordIcon = "://imgs/record protocol.png";
const char* const RecordingIcon = "://imgs/recording protocol.png";
const char* const StopIcon = "://imgs/stop protocol.png";

// The recordings folder that start-up creates under the home folder, named
// after the program.
QString defaultRecordPath()
{
    return QDir::homePath() + "/" + program_info::name() + "/Recordings/";
}

constexpr int SplitterHandleWidth = 20;

} // namespace

GapFreeWidget::GapFreeWidget(QWidget* plot, QWidget* parent)
    : QWidget(parent)
{
    loadImageResources();
    setObjectName("gapFree");
    setWindowTitle("GapFree");

    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setHandleWidth(SplitterHandleWidth);
    layout->addWidget(splitter);

    auto* sidePanel = new QWidget;
    auto* sideLayout = new QVBoxLayout(sidePanel);
    sideLayout->addWidget(makeRecordingGroup());
    // Pushes the group to the top.
    auto* filler = new QWidget;
    filler->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    sideLayout->addWidget(filler);

    splitter->addWidget(plot);
    splitter->addWidget(sidePanel);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);

    const QSettings settings;
    recordPathEdit_->setText(settings.value(RecordPathKey, defaultRecordPath()).toString());
    fileNameEdit_->setText(settings.value(RecordNameKey, QStringLiteral("file")).toString());

    // The folder is not made here: a stored path may name a disk that is
    // not there now, and nothing is written before the user asks for it.
    // The recorder makes it when a recording starts, and reports a folder
    // that cannot be made.
    chooserStartFolder_ = QDir(recordPathEdit_->text()).absolutePath();
}

QWidget* GapFreeWidget::makeRecordingGroup()
{
    auto* group = new QGroupBox("Recording");
    auto* rows = new QVBoxLayout(group);

    fileNameEdit_ = new QLineEdit;
    fileNameEdit_->setObjectName("fileNameEdit");
    recordPathEdit_ = new QLineEdit;
    recordPathEdit_->setObjectName("recordPathEdit");
    recordPathEdit_->setReadOnly(true);
    stopButton_ = new QPushButton("STOP");
    stopButton_->setObjectName("stopButton");
    stopButton_->setIcon(QIcon(StopIcon));
    recordButton_ = new QPushButton("START");
    recordButton_->setObjectName("recordButton");
    recordButton_->setIcon(QIcon(RecordIcon));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(recordButton_);
    buttons->addWidget(stopButton_);
    rows->addLayout(buttons);

    auto* path = new QHBoxLayout;
    path->addWidget(new QLabel("Recording path:"));
    path->addWidget(recordPathEdit_);
    rows->addLayout(path);

    auto* folderButtons = new QHBoxLayout;
    auto* changeButton = new QPushButton("Change recordings directory");
    changeButton->setObjectName("changeDirectoryButton");
    auto* goButton = new QPushButton("Go to folder");
    goButton->setObjectName("goToFolderButton");
    folderButtons->addWidget(changeButton);
    folderButtons->addWidget(goButton);
    rows->addLayout(folderButtons);

    auto* name = new QHBoxLayout;
    name->addWidget(new QLabel("File name:"));
    name->addWidget(fileNameEdit_);
    rows->addLayout(name);

    connect(fileNameEdit_, &QLineEdit::editingFinished, this, &GapFreeWidget::onFileNameEdited);
    connect(changeButton, &QPushButton::clicked, this, &GapFreeWidget::onChangeDirectory);
    connect(goButton, &QPushButton::clicked, this, &GapFreeWidget::onGoToFolder);
    connect(recordButton_, &QPushButton::clicked, this, &GapFreeWidget::onRecord);
    connect(stopButton_, &QPushButton::clicked, this, &GapFreeWidget::sigStopRecording);
    return group;
}

GapFreeWidget::~GapFreeWidget()
{
    // A focused name field reports a finished edit while QWidget's destructor
    // takes its focus away, when this is no longer a GapFreeWidget.
    fileNameEdit_->disconnect(this);
}

void GapFreeWidget::setRecording(bool recording)
{
    recordButton_->setIcon(QIcon(recording ? RecordingIcon : RecordIcon));
}

void GapFreeWidget::onFileNameEdited()
{
    const QString name = fileNameEdit_->text();
    QSettings().setValue(RecordNameKey, name);
    emit sigFileNameChanged(name);
}

void GapFreeWidget::onChangeDirectory()
{
    const QString chosen
        = ModalSeam::getExistingDirectory(this, "Select Directory", chooserStartFolder_);
    if (chosen.isEmpty()) {
        return;
    }
    recordPathEdit_->setText(chosen + "/");
    storeRecordPath();
}

void GapFreeWidget::onGoToFolder()
{
    const QString path = recordPathEdit_->text();
    if (QDir(path).exists()) {
        ModalSeam::openFolder(path);
    } else {
        ModalSeam::information("Warning", "This Path seems to be incorrect.");
    }
}

void GapFreeWidget::onRecord()
{
    // The recorder holds the present name and folder before the start
    // request arrives, even when the name was never confirmed.
    onFileNameEdited();
    storeRecordPath();
    emit sigStartRecording();
}

void GapFreeWidget::storeRecordPath()
{
    const QString path = recordPathEdit_->text();
    QSettings().setValue(RecordPathKey, path);
    emit sigRecordPathChanged(path);
}

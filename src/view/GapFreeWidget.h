#ifndef TAVU_VIEW_GAPFREEWIDGET_H
#define TAVU_VIEW_GAPFREEWIDGET_H

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

// The gap-free view: the live-trace plot beside a recording panel where the
// user picks the recordings folder and the file base name and starts and
// stops recording. It keeps the folder and the name in the settings store
// ("Protocol/Settings/recordPath", "Protocol/Settings/recordName") and only
// emits signals; the recording itself belongs to its controller. Building the
// view makes no folder: the recorder makes the recordings folder when a
// recording starts.
class GapFreeWidget : public QWidget {
    Q_OBJECT

public:
    // The plot becomes the left pane.
    explicit GapFreeWidget(QWidget* plot, QWidget* parent = nullptr);
    ~GapFreeWidget() override;

    // Shows on the record button whether recording runs; nothing else
    // changes, the button stays clickable.
    void setRecording(bool recording);

signals:
    void sigFileNameChanged(QString fileName);
    void sigRecordPathChanged(QString recordPath);
    void sigStartRecording();
    void sigStopRecording();

private:
    QWidget* makeRecordingGroup();
    void onFileNameEdited();
    void onChangeDirectory();
    void onGoToFolder();
    void onRecord();
    void storeRecordPath();

    QLineEdit* fileNameEdit_ = nullptr;
    QLineEdit* recordPathEdit_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* recordButton_ = nullptr;
    // Where the folder chooser opens: the folder shown when the view was
    // built, whatever was chosen since.
    QString chooserStartFolder_;
};

#endif

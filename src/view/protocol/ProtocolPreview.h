#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLPREVIEW_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLPREVIEW_H

// The drawing of one protocol as the stimulus the device will apply, sweep
// over sweep, checked against the device's limits.
//
// The protocol editor owns a full preview: its updateView expands the
// protocol, draws it, times every drawn segment instance and publishes the
// segments, the timing entries, the status, the valid flag and the stimulus
// extent to the protocol, and its plot carries the protocol's time cursors.
// The shared property panel owns a MinimalProtocolPreview, which draws loops
// shortened (four passes, then the last repetition dashed) and publishes
// nothing.

#include "devicelib/core/Measurement.h"
#include "protocol/ProtocolApplicationStatus.h"
#include "protocol/ProtocolItem.h"
#include "protocol/ProtocolPreviewWalk.h"
#include "protocol/ProtocolRecords.h"
#include "protocol/ProtocolTimingEntry.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qwt_text.h>

#include <memory>
#include <vector>

class Curve;
class PreviewCursorsManager;
class ProtocolDeviceInfo;
class ProtocolItemDropList;
class ProtocolPlot;
class ProtocolWidget;
class QFrame;
class QLabel;
class QPushButton;
class QwtPlotTextLabel;

class ProtocolPreview : public QWidget {
    Q_OBJECT

public:
    // durationRange: the device's protocol time range in milliseconds; its
    // minimum is the shortest item allowed. stimulusRange: the stimulus
    // range drawn in. title: shown at the plot's top right.
    ProtocolPreview(const ProtocolDeviceInfo* device, const RangedMeasurement_t& durationRange,
        const RangedMeasurement_t& stimulusRange, const QString& title, QWidget* parent = nullptr);
    ~ProtocolPreview() override;

    // The protocol drawn; a full preview also hands it to its cursors
    // manager.
    void setProtocolWidget(ProtocolWidget* protocolWidget);
    // Stores the range, re-expresses the holding in its prefix and
    // recomputes the allowed stimulus; the plot shows the range's unit.
    void setStimulusRange(const RangedMeasurement_t& range);
    // The holding value that shifts the allowed stimulus.
    void setHolding(const Measurement_t& holding);
    void setTriggerWarningVisible(bool visible);
    void setAnalysisDropList(ProtocolItemDropList* analysisDropList);
    std::vector<YAML::Cursor> getYamlCursors() const;
    void setYamlCursors(const std::vector<YAML::Cursor>& cursors);

    // Expands the protocol's items into the segment list (emptied by the
    // caller); shows the expansion's failure text on the plot and answers
    // its status, 0 to 5.
    ProtocolApplicationStatus_t expandProtocol(ProtocolWidget* protocol);

    ProtocolPlot* getPlot() const { return plot; }
    bool isMinimal() const { return minimal; }
    // The smallest and largest stimulus an item may take.
    double getMinimumAllowed() const { return minimumAllowed; }
    double getMaximumAllowed() const { return maximumAllowed; }
    const std::vector<Curve*>& getCurves() const { return curveViews; }
    QString getErrorText() const;
    bool isErrorShown() const;
    QPushButton* getManageCursorsButton() const { return manageCursorsButton; }
    QLabel* getHintLabel() const { return hintLabel; }
    QLabel* getBinLabel() const { return binLabel; }
    QLabel* getTriggerWarningLabel() const { return triggerWarningLabel; }
    QLabel* getPlaceholderLabel() const { return placeholderLabel; }
    QFrame* getCursorBar() const { return cursorBar; }

public slots:
    // The whole redraw.
    void updateView();

protected:
    // minimal: a shortened drawing that publishes nothing.
    ProtocolPreview(const ProtocolDeviceInfo* device, const RangedMeasurement_t& durationRange,
        const RangedMeasurement_t& stimulusRange, const QString& title, bool minimal,
        QWidget* parent);

private:
    void build(const QString& title);
    void recomputeLimits();
    void clearDrawing();
    void showCurves(std::vector<PreviewCurve> drawn);
    void showError(const QString& text);
    void hideError();
    void switchCursorManagementOff();

    const ProtocolDeviceInfo* device;
    std::vector<std::unique_ptr<ProtocolItem>> segments;
    QFrame* cursorBar = nullptr;
    QLabel* binLabel = nullptr;
    QLabel* triggerWarningLabel = nullptr;
    int maxTriggerEvents = 0;
    QLabel* placeholderLabel = nullptr;
    QPixmap binClosedPixmap;
    QPixmap binOpenPixmap;
    bool minimal = false;
    int maxProtocolItems = 0;
    RangedMeasurement_t stimulusRange;
    double minimumAllowed = 0.0;
    double maximumAllowed = 0.0;
    Measurement_t holding;
    QString stimulusUnitText;
    RangedMeasurement_t durationRange;
    QString timeUnitText;
    QPointer<ProtocolWidget> protocol;
    ProtocolPlot* plot = nullptr;
    QwtText errorText;
    std::unique_ptr<QwtPlotTextLabel> errorLabel;
    // The curves with the point arrays they draw in place.
    struct CurveData;
    std::vector<std::unique_ptr<CurveData>> curves;
    std::vector<Curve*> curveViews;
    std::unique_ptr<ProtocolTimingList> timingEntries;
    std::unique_ptr<PreviewCursorsManager> cursorsManager;
    QPushButton* manageCursorsButton = nullptr;
    QLabel* hintLabel = nullptr;
};

class MinimalProtocolPreview : public ProtocolPreview {
    Q_OBJECT

public:
    MinimalProtocolPreview(const ProtocolDeviceInfo* device,
        const RangedMeasurement_t& durationRange, const RangedMeasurement_t& stimulusRange,
        const QString& title, QWidget* parent = nullptr);
};

#endif

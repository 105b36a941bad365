#ifndef TAVU_VIEW_SINGLECHANNELCONTROLDOCKWIDGET_H
#define TAVU_VIEW_SINGLECHANNELCONTROLDOCKWIDGET_H

#include "devicelib/core/Measurement.h"

#include <QDockWidget>
#include <QString>
#include <QVector>

#include <cstdint>
#include <vector>

class PanelDeviceSource;
class NoWheelSpinBox;
class QComboBox;
class QPushButton;
class QVBoxLayout;
class SpinBoxWithChannel;

// The "Single channel controls" dock: one value per channel for one of four
// operations at a time (holding stimulus, offset recalibration, liquid
// junction compensation, stimulus half). Each operation has a page of
// labelled spin boxes, one per channel, of which only the selected
// channels' show, and a "Set all channels" row that copies one value into
// every selected channel. "Apply" (or Return in the dock) emits the
// selected channels' values of the current operation; the controller sends
// them.
//
// A device of 384 channels would need 1,536 spin boxes. A row is therefore
// built only when it is first shown; until then its value is kept as a
// number, limited to the page's range and decimals as a spin box would
// keep it.
class SingleChannelControlDockWidget : public QDockWidget {
    Q_OBJECT

public:
    enum Operation {
        HoldingStimulus = 0,
        OffsetRecalibration = 1,
        LiquidJunction = 2,
        StimHalf = 3
    };
    static constexpr int OperationsNum = 4;

    // The source must outlive the dock.
    SingleChannelControlDockWidget(const PanelDeviceSource* device, QWidget* parent);
    ~SingleChannelControlDockWidget() override;

    // Values read back from the device, entry i for channel i, converted into
    // the page's prefix before they are shown. A shorter list leaves the
    // remaining rows as they are.
    void setOffsetRecalibrationValues(std::vector<Measurement_t> values);
    void setLiquidJunctionValues(std::vector<Measurement_t> values);
    // Relabels every row from the source's channel names and hides it.
    void reloadChannelNames();

    // What a row holds: its value, and whether it is built and shown.
    bool hasPage(int operation) const;
    double rowValue(int operation, int channel) const;
    void setRowValue(int operation, int channel, double value);
    // Null while the row is not built.
    SpinBoxWithChannel* row(int operation, int channel) const;
    NoWheelSpinBox* setAllSpinBox(int operation) const;
    QComboBox* operationComboBox() const { return operationCombo; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void sigAppliedHoldValues(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values);
    void sigAppliedOffsetRecalibration(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values);
    void sigAppliedStimHalfValues(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values);
    void sigLiquidJunctionValues(
        std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values);

public slots:
    void onUpdate();
    void onVcVoltageRangeSelected(int idx);
    void onVcCurrentRangeSelected(int idx);
    void onCcCurrentRangeSelected(int idx);
    void onCcVoltageRangeSelected(int idx);

private slots:
    void onOperationSelected(int operationIdx);
    void onApplyButtonClicked();
    void onApplyButtonClicked(int idx, bool applyAll);
    void onSetAllButtonClicked();

private:
    // How every spin box of a page is set up.
    struct PageSetup {
        double min = 0.0;
        double max = 0.0;
        int decimals = 0;
        QString suffix;
    };

    // Reads the operation's device list; false when the device cannot give it.
    bool readOperationList(int operation, std::vector<RangedMeasurement_t>& ranges) const;
    void buildPage(int operation, const RangedMeasurement_t& first);
    NoWheelSpinBox* makeSpinBox(const PageSetup& setup) const;
    // Builds row channel of the page when it is not built yet.
    SpinBoxWithChannel* ensureRow(int operation, int channel);
    QString channelName(int channel) const;
    // Gives the page's spin boxes (rows and set-all) a new range.
    void applySetup(int operation, const PageSetup& setup);
    // A value as a spin box of the setup would keep it.
    static double keptValue(const PageSetup& setup, double value);
    static PageSetup setupOf(const RangedMeasurement_t& range, const QString& suffix);
    static QString suffixOf(const RangedMeasurement_t& range);
    void setReadBackValues(
        int operation, const RangedMeasurement_t& range, const std::vector<Measurement_t>& values);
    const RangedMeasurement_t& rangeOf(int operation) const;

    const PanelDeviceSource* device;
    QVector<QString> operationNames;
    int voltageChannelsNum = 0;
    int currentChannelsNum = 0;
    QComboBox* operationCombo = nullptr;
    QVector<SpinBoxWithChannel*> setAllRows;
    QPushButton* applyButton = nullptr;
    QVector<QWidget*> pages;
    QVector<QVector<SpinBoxWithChannel*>> channelRows;
    bool built = false;
    QVector<QWidget*> setAllWidgets;
    RangedMeasurement_t holdingRange;
    RangedMeasurement_t offsetRange;
    RangedMeasurement_t liquidJunctionRange;
    QVector<NoWheelSpinBox*> setAllSpinBoxes;

    // Per page: its spin boxes' set-up, the layout its rows go into, and
    // the values of the rows not built yet.
    QVector<PageSetup> pageSetups;
    QVector<QVBoxLayout*> rowLayouts;
    QVector<std::vector<double>> unbuiltValues;
};

#endif

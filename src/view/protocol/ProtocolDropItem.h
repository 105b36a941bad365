#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPITEM_H

// An entry of one of the protocol editor's lists: a Qt object and a list-widget
// item at once, owning a small property panel in which the user edits the
// item's parameters. Its list-item type is the palette code of its kind plus
// 100 (ProtocolPaletteCodes.h).
//
// The item is also what the segment model and the control binder read: its
// four kept values, flags and loop fields (ProtocolStimulusSource and the
// accessors below, answered over its parameter rows; a kind without a row
// answers 0) and its bindable parameters by role (ProtocolCtrlParamHolder).

#include "devicelib/core/Measurement.h"
#include "protocol/ProtocolCtrlParamHolder.h"
#include "protocol/ProtocolPhase.h"
#include "protocol/ProtocolStimulusSource.h"

#include <QListWidgetItem>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class ProtocolDeviceInfo;
class ProtocolDropItemDoubleParam;
class ProtocolDropItemIntParam;
class ProtocolDropItemParam;
class ProtocolItemCtrlManager;
class QCheckBox;
class QDialog;
class QDoubleSpinBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;

class ProtocolDropItem : public QObject,
                         public QListWidgetItem,
                         public ProtocolStimulusSource,
                         public ProtocolCtrlParamHolder {
    Q_OBJECT

public:
    // Control kinds (ctrlType); NotACtrl for every item that is no control.
    enum CtrlType : int {
        VoltageCtrl = 0,
        CurrentCtrl = 1,
        TimeCtrl = 2,
        FrequencyCtrl = 3,
        NaturalNumCtrl = 4,
        NotACtrl = 5
    };

    // Grid row of the "Receive Data" box; rows 1 to 16 belong to the kinds.
    static constexpr int ReceiveDataRow = 17;

    ~ProtocolDropItem() override;

    // Refreshes the control selectors of the parameters, then runs the
    // property panel modally.
    virtual void openPropertyDialog() = 0;
    // The name of a control item; the empty text for every other item.
    virtual QString getCtrlName() const = 0;
    // Adopts a new stimulus range.
    virtual void setStimulusRange(RangedMeasurement_t range) = 0;

    int getCtrlType() const { return ctrlType; }
    int getAnalysisType() const { return analysisType; }
    double getHolding() const { return holding; }
    QString getStimulusSymbol() const { return stimulusSymbol; }
    const RangedMeasurement_t& getStimulusRange() const { return stimulusRange; }
    const RangedMeasurement_t& getTimeRange() const { return timeRange; }
    const RangedMeasurement_t& getFrequencyRange() const { return frequencyRange; }
    QDialog* getPropertyDialog() const { return propertyDialog.get(); }
    QCheckBox* getReceiveDataCheckBox() const { return receiveDataCheckBox; }
    QLabel* getDescriptionLabel() const { return descriptionLabel; }
    const std::vector<std::unique_ptr<ProtocolDropItemParam>>& getParams() const { return params; }

    // The first to fourth parameter rows: on stimulus items the first value,
    // the second value, the duration (or frequency) and the duration step; on
    // loop items the scale factor, the repetitions, the affected items and
    // the rest value. Null where a kind has no such row.
    ProtocolDropItemParam* getX0Param() const { return paramInRole(Role::X0); }
    ProtocolDropItemParam* getXStepParam() const { return paramInRole(Role::XStep); }
    ProtocolDropItemParam* getT0Param() const { return paramInRole(Role::T0); }
    ProtocolDropItemParam* getTStepParam() const { return paramInRole(Role::TStep); }

    // Kept values of the four rows above (0 without the row).
    double getX0() const override;
    double getXStep() const override;
    double getT0() const override;
    double getTStep() const override;
    bool getReceiveData() const override { return receiveData; }
    // The stimulus-half flag; false for items that are no stimulus.
    bool isStimulusHalfOn() const override { return false; }

    // Loop fields. Items that are no loop answer one execution, no affected
    // item, a scale factor of 1, no rest and no option.
    virtual int getRepetitions() const { return 1; }
    virtual int getScaleFactor() const { return 1; }
    virtual int getItemsNum() const { return 0; }
    double getLeakHolding() const;
    double getRestTime() const;
    virtual bool isPreceding() const { return false; }
    virtual bool isReversed() const { return false; }
    virtual bool isAlternating() const { return false; }
    virtual bool isWithSteps() const { return false; }

    ProtocolCtrlParam* getCtrlParam(Role role) const override;

    // The item as the phase expansion reads it: its list-item type, its four
    // values and flags, and its loop fields.
    ProtocolPhase toProtocolPhase() const;

signals:
    void updateItem();
    void analysisChanged();
    void protocolDropItemDeleteRequest(ProtocolDropItem* item);

public slots:
    // Rebuilds the item's list text.
    virtual void onSetString() = 0;
    // Takes the panel's values ("OK", and the first step of "DELETE"): every
    // kept parameter takes its value and binds its chosen control, the flags
    // follow their boxes, the list text is rebuilt, updateItem is emitted
    // and a shown panel is closed.
    virtual void onAcceptPropertyDialog();
    // Throws the panel's edits away ("Cancel"): the kept parameters and flags
    // show their kept state again and a shown panel is closed. Nothing is
    // emitted.
    virtual void onRejectPropertyDialog();
    // The list's holding value changed.
    virtual void onUpdateHold(double value) = 0;

protected:
    // stimulusModality: a ClampingModality_t; 0 makes a voltage item, any
    // other value a current item. The ranges are read from the device here
    // (a null device leaves them empty).
    ProtocolDropItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int stimulusModality, int listItemType);

    // The parameter row in a binder role, or null.
    virtual ProtocolDropItemParam* paramInRole(Role role) const;

    // What accepting takes over and rejecting restores: the parameters, in
    // row order, and the kind's flags (none here).
    virtual std::vector<ProtocolDropItemParam*> keptParams() const;
    virtual void acceptFlags() { }
    virtual void restoreFlags() { }

    // Refreshes the control selector of every parameter, in row order, and
    // runs the panel modally.
    void runPropertyDialog(bool refreshSelectors);

    // Builds a parameter row at a grid row: name label (column 0, right
    // aligned), spin box (1), unit label (2), selector (3 and 4); connects
    // its setWidgetString to onSetString and appends it to params.
    ProtocolDropItemDoubleParam* addDoubleParam(int row, int kind, double value,
        const QString& name, QDoubleSpinBox* spinBox, const QString& unit);
    ProtocolDropItemIntParam* addIntParam(int row, int kind, int value, const QString& name,
        int minimum, int maximum, const QString& unit);

    // A number of a list text: the general format with six significant
    // digits, whatever the locale (100, -80, 0.5, 1e+06).
    static QString numberText(double value);

    // Closes the panel with accept or reject when it is shown.
    void closeDialog(bool accepted);
    // Makes the "Receive Data" flag false for good (rests, loops, controls,
    // analyses).
    void disableReceiveData();
    void setDescription(const QString& text);
    void setColumnStretches(int c0, int c1, int c2, int c3, int c4);

    const ProtocolDeviceInfo* device;
    std::unique_ptr<QDialog> propertyDialog;
    QGridLayout* paramsLayout = nullptr;
    QHBoxLayout* optionsLayout = nullptr;
    QLabel* descriptionLabel = nullptr;
    std::vector<std::unique_ptr<ProtocolDropItemParam>> params;
    QString stimulusSymbol;
    QString stimulusName;
    int stimulusKind = 0;
    bool receiveData = true;
    QCheckBox* receiveDataCheckBox = nullptr;
    ProtocolItemCtrlManager* ctrlManager;
    double holding;
    RangedMeasurement_t stimulusRange;
    RangedMeasurement_t timeRange;
    RangedMeasurement_t frequencyRange;
    int ctrlType = NotACtrl;
    int analysisType = 0;

    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* deleteButton = nullptr;
};

#endif

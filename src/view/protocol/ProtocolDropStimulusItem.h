#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPSTIMULUSITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPSTIMULUSITEM_H

#include "view/protocol/ProtocolDropItem.h"

// Base of the stimulus kinds (holds, constants, steps, rests, ramps, sines):
// up to four parameter rows, the hidden "Receive Data" and "Stimulus half ON"
// boxes whose states carry the two flags to the device segments.
class ProtocolDropStimulusItem : public ProtocolDropItem {
    Q_OBJECT

public:
    // Grid rows of the first to fourth parameter.
    static constexpr int X0Row = 2;
    static constexpr int XStepRow = 3;
    static constexpr int T0Row = 4;
    static constexpr int TStepRow = 5;

    void openPropertyDialog() override;
    QString getCtrlName() const override { return QString(); }
    // The two stimulus rows get the range in the symmetric mode and its unit;
    // then the panel is accepted, so an unbound value outside the new span is
    // limited to it.
    void setStimulusRange(RangedMeasurement_t range) override;
    bool isStimulusHalfOn() const override;

    QCheckBox* getStimulusHalfCheckBox() const { return stimulusHalfCheckBox; }
    ProtocolDropItemDoubleParam* x0() const { return x0Param; }
    ProtocolDropItemDoubleParam* xStep() const { return xStepParam; }
    ProtocolDropItemDoubleParam* t0() const { return t0Param; }
    ProtocolDropItemDoubleParam* tStep() const { return tStepParam; }

public slots:
    void onUpdateHold(double value) override;

protected:
    ProtocolDropStimulusItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int stimulusModality, int listItemType);

    ProtocolDropItemParam* paramInRole(Role role) const override;

    std::vector<ProtocolDropItemParam*> keptParams() const override;
    // Every kind but the rest copies the "Receive Data" box into the flag on
    // accept, and the flag back into the box on reject.
    void acceptFlags() override;
    void restoreFlags() override;
    virtual bool keepsReceiveDataFlag() const { return true; }

    // A double spin box on the stimulus range in the symmetric mode.
    QDoubleSpinBox* newStimulusSpinBox() const;
    // A double spin box on the time range (mode 0 or the symmetric mode).
    QDoubleSpinBox* newTimeSpinBox(int mode) const;
    QDoubleSpinBox* newFrequencySpinBox() const;
    // The stimulus name in lower case ("voltage", "current").
    QString lowerStimulusName() const { return stimulusName.toLower(); }

    QCheckBox* stimulusHalfCheckBox = nullptr;
    ProtocolDropItemDoubleParam* x0Param = nullptr;
    ProtocolDropItemDoubleParam* xStepParam = nullptr;
    ProtocolDropItemDoubleParam* t0Param = nullptr;
    ProtocolDropItemDoubleParam* tStepParam = nullptr;
    QDoubleSpinBox* x0SpinBox = nullptr;
    QDoubleSpinBox* xStepSpinBox = nullptr;
};

#endif

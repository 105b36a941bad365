#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPXREPSEQSCALEDITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPXREPSEQSCALEDITEM_H

#include "view/protocol/ProtocolDropLoopsItem.h"

// The P/N loop: plays shifted and scaled copies of the preceding items (leak
// subtraction). Its rows are the leak holding, the down scale factor, the
// repetitions, the affected items and the preceding rest (value and time,
// never shown); its options are "Precede main pulse", "Reversed P/N pulse"
// and "Alternate P/N pulses polarization". The repeat kinds are built on it
// and hide what they do not use.
class ProtocolDropXRepSeqScaledItem : public ProtocolDropLoopsItem {
    Q_OBJECT

public:
    // Grid rows.
    static constexpr int LeakHoldingRow = 2;
    static constexpr int ScaleFactorRow = 3;
    static constexpr int RepetitionsRow = 4;
    static constexpr int ItemsNumRow = 5;
    static constexpr int RestStimulusRow = 6;
    static constexpr int RestTimeRow = 7;
    static constexpr int PrecedingRow = 8;
    static constexpr int ReversedRow = 9;
    static constexpr int AlternatingRow = 10;

    ProtocolDropXRepSeqScaledItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality,
        int listItemType);

    // The leak-holding and rest-stimulus rows get the range in the symmetric
    // mode and its unit; then the panel is accepted.
    void setStimulusRange(RangedMeasurement_t range) override;

    // P/N: the "Repetitions" value.
    int getRepetitions() const override;
    int getScaleFactor() const override;
    int getItemsNum() const override;
    bool isPreceding() const override { return preceding; }
    bool isReversed() const override { return reversed; }
    bool isAlternating() const override { return alternating; }
    bool isWithSteps() const override { return withSteps; }

    ProtocolDropItemDoubleParam* getLeakHoldingParam() const { return leakHoldingParam; }
    ProtocolDropItemDoubleParam* getRestTimeParam() const { return restTimeParam; }
    ProtocolDropItemIntParam* getScaleFactorParam() const { return scaleFactorParam; }
    ProtocolDropItemIntParam* getRepetitionsParam() const { return repetitionsParam; }
    ProtocolDropItemIntParam* getItemsNumParam() const { return itemsNumParam; }
    ProtocolDropItemDoubleParam* getRestStimulusParam() const { return restStimulusParam; }
    QCheckBox* getPrecedingCheckBox() const { return precedingCheckBox; }
    QCheckBox* getReversedCheckBox() const { return reversedCheckBox; }
    QCheckBox* getAlternatingCheckBox() const { return alternatingCheckBox; }

public slots:
    void onSetString() override;
    // Stores the holding value; the P/N loop keeps its own leak holding.
    void onUpdateHold(double value) override;

protected:
    ProtocolDropItemParam* paramInRole(Role role) const override;
    std::vector<ProtocolDropItemParam*> keptParams() const override;
    // P/N: the three option boxes.
    void acceptFlags() override;
    void restoreFlags() override;

    // What the repeat kinds change after the P/N construction: the leak
    // holding follows the holding and is hidden, the scale factor is 1 and
    // hidden, the options are off, hidden and disabled.
    void becomeRepeat(bool steps);
    // Shared by the repeat kinds: the list text "rep: .., items: .., S rest:
    // .., t rest: ..", their kept rows (repetitions, items, rest value, rest
    // time) and following the holding with the hidden leak holding.
    QString repeatText() const;
    std::vector<ProtocolDropItemParam*> repeatKeptParams() const;
    void followHold(double value);

    ProtocolDropItemDoubleParam* leakHoldingParam = nullptr;
    ProtocolDropItemIntParam* scaleFactorParam = nullptr;
    ProtocolDropItemIntParam* repetitionsParam = nullptr;
    ProtocolDropItemIntParam* itemsNumParam = nullptr;
    ProtocolDropItemDoubleParam* restStimulusParam = nullptr;
    ProtocolDropItemDoubleParam* restTimeParam = nullptr;
    QDoubleSpinBox* leakHoldingSpinBox = nullptr;
    QDoubleSpinBox* restStimulusSpinBox = nullptr;
    bool preceding = false;
    bool reversed = false;
    bool alternating = false;
    bool withSteps = false;
    QCheckBox* precedingCheckBox = nullptr;
    QCheckBox* reversedCheckBox = nullptr;
    QCheckBox* alternatingCheckBox = nullptr;
};

// The voltage P/N loop (list-item type 1119).
class ProtocolDropVRepSeqScaledItem : public ProtocolDropXRepSeqScaledItem {
    Q_OBJECT

public:
    ProtocolDropVRepSeqScaledItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// The current P/N loop (list-item type 1120); its leak holding starts 1 below
// the holding value.
class ProtocolDropIRepSeqScaledItem : public ProtocolDropXRepSeqScaledItem {
    Q_OBJECT

public:
    ProtocolDropIRepSeqScaledItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

#endif

#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDRAGITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDRAGITEM_H

// Entries of the protocol editor's palette. Each stands for one kind of
// protocol element and carries its palette code as its list-item type
// (ProtocolPaletteCodes.h). The entries only set their text, icon and
// background: the "V" or "I" symbol from the stimulus flag (0 voltage, any
// other value current), the section colour from the nearest section base.

#include "protocol/ProtocolPaletteCodes.h"

#include <QListWidgetItem>
#include <QString>

class ProtocolDragItem : public QListWidgetItem {
public:
    ProtocolDragItem(int stimulusFlag, int paletteCode);

    QString getStimulusSymbol() const { return stimulusSymbol; }

protected:
    // Sets the entry's icon from the resource tree and its text.
    void setLook(const QString& iconPath, const QString& text);

    QString stimulusSymbol;
};

// Stimulus entries: the "Protocol items" section.
class ProtocolDragStimulusItem : public ProtocolDragItem {
public:
    ProtocolDragStimulusItem(int stimulusFlag, int paletteCode);
};

class ProtocolDragXStepTStepItem : public ProtocolDragStimulusItem {
public:
    ProtocolDragXStepTStepItem(int stimulusFlag, int paletteCode);
};

class ProtocolDragXConstItem : public ProtocolDragXStepTStepItem {
public:
    ProtocolDragXConstItem(int stimulusFlag, int paletteCode);
};

class ProtocolDragXHoldItem : public ProtocolDragXStepTStepItem {
public:
    ProtocolDragXHoldItem(int stimulusFlag, int paletteCode);
};

class ProtocolDragXRampItem : public ProtocolDragStimulusItem {
public:
    ProtocolDragXRampItem(int stimulusFlag, int paletteCode);
};

class ProtocolDragXSinItem : public ProtocolDragStimulusItem {
public:
    ProtocolDragXSinItem(int stimulusFlag, int paletteCode);
};

// Loop entries: the "Loop items" section.
class ProtocolDragLoopsItem : public ProtocolDragItem {
public:
    ProtocolDragLoopsItem(int stimulusFlag, int paletteCode);
};

// Only ever the base of the three repeat entries: the palette has no P/N
// entry.
class ProtocolDragXRepSeqScaledItem : public ProtocolDragLoopsItem {
public:
    ProtocolDragXRepSeqScaledItem(int stimulusFlag, int paletteCode);
};

class ProtocolDragXRepSeqItem : public ProtocolDragXRepSeqScaledItem {
public:
    ProtocolDragXRepSeqItem(int stimulusFlag, int paletteCode);
};

class ProtocolDragXRepSeqWithStepsItem : public ProtocolDragXRepSeqScaledItem {
public:
    ProtocolDragXRepSeqWithStepsItem(int stimulusFlag, int paletteCode);
};

class ProtocolDragXInfRepSeqItem : public ProtocolDragXRepSeqScaledItem {
public:
    ProtocolDragXInfRepSeqItem(int stimulusFlag, int paletteCode);
};

// Control entries: the "Control items" section.
class ProtocolDragControlItem : public ProtocolDragItem {
public:
    ProtocolDragControlItem(int stimulusFlag, int paletteCode);
};

// The leaf entries take the palette code and pass their stimulus flag.
class ProtocolDragVStepTStepItem : public ProtocolDragXStepTStepItem {
public:
    explicit ProtocolDragVStepTStepItem(int paletteCode);
};

class ProtocolDragIStepTStepItem : public ProtocolDragXStepTStepItem {
public:
    explicit ProtocolDragIStepTStepItem(int paletteCode);
};

class ProtocolDragVConstItem : public ProtocolDragXConstItem {
public:
    explicit ProtocolDragVConstItem(int paletteCode);
};

class ProtocolDragIConstItem : public ProtocolDragXConstItem {
public:
    explicit ProtocolDragIConstItem(int paletteCode);
};

class ProtocolDragVHoldItem : public ProtocolDragXHoldItem {
public:
    explicit ProtocolDragVHoldItem(int paletteCode);
};

class ProtocolDragIHoldItem : public ProtocolDragXHoldItem {
public:
    explicit ProtocolDragIHoldItem(int paletteCode);
};

class ProtocolDragVRampItem : public ProtocolDragXRampItem {
public:
    explicit ProtocolDragVRampItem(int paletteCode);
};

class ProtocolDragIRampItem : public ProtocolDragXRampItem {
public:
    explicit ProtocolDragIRampItem(int paletteCode);
};

class ProtocolDragVSinItem : public ProtocolDragXSinItem {
public:
    explicit ProtocolDragVSinItem(int paletteCode);
};

class ProtocolDragISinItem : public ProtocolDragXSinItem {
public:
    explicit ProtocolDragISinItem(int paletteCode);
};

class ProtocolDragVRepSeqItem : public ProtocolDragXRepSeqItem {
public:
    explicit ProtocolDragVRepSeqItem(int paletteCode);
};

class ProtocolDragIRepSeqItem : public ProtocolDragXRepSeqItem {
public:
    explicit ProtocolDragIRepSeqItem(int paletteCode);
};

class ProtocolDragVRepSeqWithStepsItem : public ProtocolDragXRepSeqWithStepsItem {
public:
    explicit ProtocolDragVRepSeqWithStepsItem(int paletteCode);
};

class ProtocolDragIRepSeqWithStepsItem : public ProtocolDragXRepSeqWithStepsItem {
public:
    explicit ProtocolDragIRepSeqWithStepsItem(int paletteCode);
};

class ProtocolDragVInfRepSeqItem : public ProtocolDragXInfRepSeqItem {
public:
    explicit ProtocolDragVInfRepSeqItem(int paletteCode);
};

class ProtocolDragIInfRepSeqItem : public ProtocolDragXInfRepSeqItem {
public:
    explicit ProtocolDragIInfRepSeqItem(int paletteCode);
};

class ProtocolDragVoltageControlItem : public ProtocolDragControlItem {
public:
    explicit ProtocolDragVoltageControlItem(int paletteCode);
};

class ProtocolDragCurrentControlItem : public ProtocolDragControlItem {
public:
    explicit ProtocolDragCurrentControlItem(int paletteCode);
};

class ProtocolDragTimeControlItem : public ProtocolDragControlItem {
public:
    explicit ProtocolDragTimeControlItem(int paletteCode);
};

class ProtocolDragFrequencyControlItem : public ProtocolDragControlItem {
public:
    explicit ProtocolDragFrequencyControlItem(int paletteCode);
};

class ProtocolDragNaturalNumControlItem : public ProtocolDragControlItem {
public:
    explicit ProtocolDragNaturalNumControlItem(int paletteCode);
};

// The entry under which a section header sits: no text, no icon, no
// background.
class ProtocolDragSeparator : public ProtocolDragItem {
public:
    explicit ProtocolDragSeparator(int paletteCode = PaletteCodeSeparator);
};

#endif

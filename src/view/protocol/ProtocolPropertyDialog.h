#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLPROPERTYDIALOG_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLPROPERTYDIALOG_H

// The protocol dock's property panel, shared by every protocol of both
// lists: a quick-edit form of one protocol's main settings and protocol-wide
// controls (built into it by that protocol's ProtocolWidget) next to a
// minimal preview of the protocol. It starts hidden and shows at most one
// protocol at a time.

#include "devicelib/core/Measurement.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class MinimalProtocolPreview;
class ProtocolDeviceInfo;
class ProtocolWidget;
class QGridLayout;
class QHBoxLayout;

class ProtocolPropertyDialog : public QWidget {
public:
    // durationRange and stimulusRange as for the previews: the protocol time
    // range in milliseconds and the first stimulus range of the modality.
    ProtocolPropertyDialog(const ProtocolDeviceInfo* device,
        const RangedMeasurement_t& durationRange, const RangedMeasurement_t& stimulusRange,
        QWidget* parent = nullptr);
    ~ProtocolPropertyDialog() override;

    // True when the dialog is shown (not hidden), with the shown protocol's name;
    // otherwise false and the empty text.
    bool getShownName(QString& name) const;
    void setShownProtocol(ProtocolWidget* protocol);
    ProtocolWidget* getShownProtocol() const;
    MinimalProtocolPreview* getPreview() const { return preview; }

    // Where the protocol builds its form and its buttons.
    QGridLayout* getControlsGrid() const { return controlsGrid; }
    QHBoxLayout* getButtonRow() const { return buttonRow; }

private:
    QGridLayout* controlsGrid = nullptr;
    QHBoxLayout* buttonRow = nullptr;
    MinimalProtocolPreview* preview = nullptr;
    QPointer<ProtocolWidget> shownProtocol;
};

#endif

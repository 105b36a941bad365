#ifndef TAVU_PROTOCOL_PROTOCOLITEMCTRLMANAGER_H
#define TAVU_PROTOCOL_PROTOCOLITEMCTRLMANAGER_H

// Binds item parameters to protocol-wide controls of their kind, with a sign.
//
// A parameter's control choice is a selector index: 0 is "<No controls>"; for
// the k-th control of the parameter's kind (from 0), index 2k + 1 binds it as
// it is and index 2k + 2 binds it negated. So index i >= 1 names control
// (i - 1) / 2 with sign +1 for odd i and -1 for even i.
//
// While bound, the control's valueChanged signal is connected to the
// parameter's onSetCtrlValue slot. The manager is the one place that knows
// which parameter follows which control; it forgets bindings when a control or
// an item is deleted. One manager per protocol editor, GUI thread only.

#include <QMap>
#include <QMetaObject>
#include <QObject>

#include <initializer_list>
#include <vector>

#include "protocol/ProtocolCtrlParamHolder.h"

class ProtocolCtrl;
class ProtocolCtrlDoubleParam;
class ProtocolCtrlIntParam;
class ProtocolCtrlParam;
class ProtocolCtrlSource;

class ProtocolItemCtrlManager : public QObject {
    Q_OBJECT

public:
    using CtrlList = std::vector<ProtocolCtrl*>;

    // ctrlList: the editor's control list (not owned; may be null, then every
    // kind has no controls).
    explicit ProtocolItemCtrlManager(ProtocolCtrlSource* ctrlList);

    // Fetch the current controls of a kind from the control list, keep the
    // reference for the other operations and return it. A parameter refreshes
    // before it fills its selector, so the indexes it passes match the list.
    CtrlList& updateVoltageCtrls();
    CtrlList& updateCurrentCtrls();
    CtrlList& updateTimeCtrls();
    CtrlList& updateFrequencyCtrls();
    CtrlList& updateNaturalNumCtrls();

    // Value a selector index stands for: 0 below index 1, else the control's
    // value times the index's sign. An index past the kept list gives 0.
    double getVoltageCtrlValue(int idx) const;
    double getCurrentCtrlValue(int idx) const;
    double getTimeCtrlValue(int idx) const;
    double getFrequencyCtrlValue(int idx) const;
    int getNaturalNumCtrlValue(int idx) const;

    // Binds param to the control of index idx (index < 1: unbinds it) and
    // returns the control now bound, or null. Binding sets the parameter's
    // sign and value at once; afterwards the parameter follows the control.
    // An index past the kept list unbinds the parameter.
    ProtocolCtrl* bindVoltageCtrl(int idx, ProtocolCtrlDoubleParam* param);
    ProtocolCtrl* bindCurrentCtrl(int idx, ProtocolCtrlDoubleParam* param);
    ProtocolCtrl* bindTimeCtrl(int idx, ProtocolCtrlDoubleParam* param);
    ProtocolCtrl* bindFrequencyCtrl(int idx, ProtocolCtrlDoubleParam* param);
    ProtocolCtrl* bindNaturalNumCtrl(int idx, ProtocolCtrlIntParam* param);

    // A control is being deleted: every parameter bound to it takes back its
    // own value and is unbound.
    void unbindControl(ProtocolCtrl* ctrl);

    // An item is being deleted: its parameters are unbound. Step family: the
    // first four parameters; ramp and sine: the first three; loops: the first
    // four, the leak holding and the rest time.
    void unbindStepItem(const ProtocolCtrlParamHolder* item);
    void unbindRampSinItem(const ProtocolCtrlParamHolder* item);
    void unbindLoopItem(const ProtocolCtrlParamHolder* item);

private:
    enum Kind { VoltageKind, CurrentKind, TimeKind, FrequencyKind, NaturalNumKind, KindCount };

    struct Binding {
        ProtocolCtrl* ctrl = nullptr;
        QMetaObject::Connection connection;
    };

    CtrlList& refresh(Kind kind);
    ProtocolCtrl* ctrlAt(Kind kind, int idx) const;
    double doubleValue(Kind kind, int idx) const;
    ProtocolCtrl* bindDouble(Kind kind, int idx, ProtocolCtrlDoubleParam* param);
    // Connects the control's signal to the parameter's slot and records the
    // binding; a parameter already bound to this control keeps its connection.
    void follow(ProtocolCtrlParam* param, ProtocolCtrl* ctrl, const char* signal, const char* slot);
    void removeBinding(ProtocolCtrlParam* param);
    void unbindRoles(const ProtocolCtrlParamHolder* item,
        std::initializer_list<ProtocolCtrlParamHolder::Role> roles);

    static int signOf(int idx) { return idx % 2 == 1 ? 1 : -1; }

    ProtocolCtrlSource* ctrlList_;
    CtrlList* ctrls_[KindCount] = {};
    CtrlList noCtrls_;
    QMap<ProtocolCtrlParam*, Binding> bindings_;
};

#endif

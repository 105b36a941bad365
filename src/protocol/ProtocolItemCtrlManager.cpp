/*
 * Turns selector indexes into signed controls and keeps live Qt connections from controls to item
 * parameters. The update calls store a pointer to the source's list for one kind, and every later
 * lookup by index goes through that stored pointer, so a kind that was never updated yields no
 * control. Binding pushes sign and value into the parameter at once, then follow connects it for
 * later changes. The bindings_ map, keyed by parameter, is the shared record: binding writes to
 * it, and the unbind calls search it and clear entries before a control or an item goes away.
 */
#include "protocol/ProtocolItemCtrlManager.h"

#include "protocol/ProtocolCtrl.h"
#include "protocol/ProtocolCtrlDoubleParam.h"
#include "protocol/ProtocolCtrlIntParam.h"
#include "protocol/ProtocolCtrlSource.h"

ProtocolItemCtrlManager::ProtocolItemCtrlManager(ProtocolCtrlSource* ctrlList)
    : QObject(nullptr)
    , ctrlList_(ctrlList)
{ }

// Stores the address of the source's own list, not a copy, so controls added or removed later show
// up in ctrlAt without another refresh. The source must therefore outlive its use here. The kind
// indexes ctrls_, so it must be one of the five real kinds; KindCount only sizes the array.
ProtocolItemCtrlManager::CtrlList& ProtocolItemCtrlManager::refresh(Kind kind)
{
    // With no source, every kind shares this one empty list, so callers still get a valid
    // reference and each lookup finds nothing.
    CtrlList* list = &noCtrls_;
    if (ctrlList_ != nullptr) {
        switch (kind) {
        case VoltageKind:
            list = &ctrlList_->getVoltageCtrlItems();
            break;
        case CurrentKind:
            list = &ctrlList_->getCurrentCtrlItems();
            break;
        case TimeKind:
            list = &ctrlList_->getTimeCtrlItems();
            break;
        case FrequencyKind:
            list = &ctrlList_->getFrequencyCtrlItems();
            break;
        case NaturalNumKind:
            list = &ctrlList_->getNaturalNumCtrlItems();
            break;
        case KindCount:
            break;
        }
    }
    ctrls_[kind] = list;
    return *list;
}

ProtocolItemCtrlManager::CtrlList& ProtocolItemCtrlManager::updateVoltageCtrls()
{
    return refresh(VoltageKind);
}

ProtocolItemCtrlManager::CtrlList& ProtocolItemCtrlManager::updateCurrentCtrls()
{
    return refresh(CurrentKind);
}

ProtocolItemCtrlManager::CtrlList& ProtocolItemCtrlManager::updateTimeCtrls()
{
    return refresh(TimeKind);
}

ProtocolItemCtrlManager::CtrlList& ProtocolItemCtrlManager::updateFrequencyCtrls()
{
    return refresh(FrequencyKind);
}

ProtocolItemCtrlManager::CtrlList& ProtocolItemCtrlManager::updateNaturalNumCtrls()
{
    return refresh(NaturalNumKind);
}

// Two neighbouring indexes share one control: 5 gives (5 - 1) / 2 = 2 and 6 gives 5 / 2 = 2, both
// the third control. Index 0 and negative indexes are turned away first, so the cast to an
// unsigned position never sees a negative number.
ProtocolCtrl* ProtocolItemCtrlManager::ctrlAt(Kind kind, int idx) const
{
    const CtrlList* list = ctrls_[kind];
    if (idx < 1 || list == nullptr) {
        return nullptr;
    }
    // A stale index (the list changed since the selector was filled) names
    // no control rather than reading past the list.
    const std::size_t position = static_cast<std::size_t>((idx - 1) / 2);
    return position < list->size() ? (*list)[position] : nullptr;
}

// With a second control of value 2.5, index 3 gives 2.5 and index 4 gives -2.5. signOf is only
// meaningful from index 1 up (it answers -1 for 0), so it is used only once ctrlAt has found a
// control.
double ProtocolItemCtrlManager::doubleValue(Kind kind, int idx) const
{
    const ProtocolCtrl* ctrl = ctrlAt(kind, idx);
    return ctrl != nullptr ? ctrl->getCtrlValue() * signOf(idx) : 0.0;
}

double ProtocolItemCtrlManager::getVoltageCtrlValue(int idx) const
{
    return doubleValue(VoltageKind, idx);
}

double ProtocolItemCtrlManager::getCurrentCtrlValue(int idx) const
{
    return doubleValue(CurrentKind, idx);
}

double ProtocolItemCtrlManager::getTimeCtrlValue(int idx) const
{
    return doubleValue(TimeKind, idx);
}

double ProtocolItemCtrlManager::getFrequencyCtrlValue(int idx) const
{
    return doubleValue(FrequencyKind, idx);
}

int ProtocolItemCtrlManager::getNaturalNumCtrlValue(int idx) const
{
    const ProtocolCtrl* ctrl = ctrlAt(NaturalNumKind, idx);
    return ctrl != nullptr ? ctrl->getCtrlIntValue() * signOf(idx) : 0;
}

// Shared path of the four floating-point kinds. A null param changes nothing, while an index
// without a control drops whatever binding the parameter had.
ProtocolCtrl* ProtocolItemCtrlManager::bindDouble(
    Kind kind, int idx, ProtocolCtrlDoubleParam* param)
{
    if (param == nullptr) {
        return nullptr;
    }
    ProtocolCtrl* ctrl = ctrlAt(kind, idx);
    if (ctrl == nullptr) {
        removeBinding(param);
        return nullptr;
    }
    // Sign and value are set on every call, even when the control stays the same. Going from index
    // 3 to 4 keeps the control and flips only the sign, and follow then returns early, so the
    // change has to be made here. The value is passed without the sign, just as the signal
    // delivers it later.
    param->setCtrlSign(static_cast<double>(signOf(idx)));
    param->onSetCtrlValue(ctrl->getCtrlValue());
    follow(param, ctrl, SIGNAL(valueChanged(double)), SLOT(onSetCtrlValue(double)));
    return ctrl;
}

ProtocolCtrl* ProtocolItemCtrlManager::bindVoltageCtrl(int idx, ProtocolCtrlDoubleParam* param)
{
    return bindDouble(VoltageKind, idx, param);
}

ProtocolCtrl* ProtocolItemCtrlManager::bindCurrentCtrl(int idx, ProtocolCtrlDoubleParam* param)
{
    return bindDouble(CurrentKind, idx, param);
}

ProtocolCtrl* ProtocolItemCtrlManager::bindTimeCtrl(int idx, ProtocolCtrlDoubleParam* param)
{
    return bindDouble(TimeKind, idx, param);
}

ProtocolCtrl* ProtocolItemCtrlManager::bindFrequencyCtrl(int idx, ProtocolCtrlDoubleParam* param)
{
    return bindDouble(FrequencyKind, idx, param);
}

// Integer counterpart of bindDouble: it reads getCtrlIntValue and connects the int forms of signal
// and slot. The signature strings are matched at run time, so a mismatch would compile and then
// fail to connect.
ProtocolCtrl* ProtocolItemCtrlManager::bindNaturalNumCtrl(int idx, ProtocolCtrlIntParam* param)
{
    if (param == nullptr) {
        return nullptr;
    }
    ProtocolCtrl* ctrl = ctrlAt(NaturalNumKind, idx);
    if (ctrl == nullptr) {
        removeBinding(param);
        return nullptr;
    }
    param->setCtrlSign(signOf(idx));
    param->onSetCtrlValue(ctrl->getCtrlIntValue());
    follow(param, ctrl, SIGNAL(valueChanged(int)), SLOT(onSetCtrlValue(int)));
    return ctrl;
}

void ProtocolItemCtrlManager::follow(
    ProtocolCtrlParam* param, ProtocolCtrl* ctrl, const char* signal, const char* slot)
{
    const auto found = bindings_.constFind(param);
    // Connecting the same pair again would run the slot twice for each change of the control.
    if (found != bindings_.constEnd() && found->ctrl == ctrl) {
        return; // already connected to this control
    }
    // The old connection must go before the insert. QMap::insert replaces the entry and with it
    // the only handle to that connection, so the former control would keep driving the parameter.
    removeBinding(param);
    Binding binding;
    binding.ctrl = ctrl;
    binding.connection
        = QObject::connect(ctrl->ctrlObject(), signal, param->ctrlParamObject(), slot);
    bindings_.insert(param, binding);
}

void ProtocolItemCtrlManager::removeBinding(ProtocolCtrlParam* param)
{
    const auto found = bindings_.find(param);
    if (found == bindings_.end()) {
        return;
    }
    // The handle lives inside the map entry, so it is used before the erase.
    QObject::disconnect(found->connection);
    bindings_.erase(found);
}

void ProtocolItemCtrlManager::unbindControl(ProtocolCtrl* ctrl)
{
    if (ctrl == nullptr) {
        return;
    }
    // Followers are collected first because removeBinding erases from bindings_, which would
    // invalidate the iterator of a running loop.
    QList<ProtocolCtrlParam*> followers;
    for (auto it = bindings_.constBegin(); it != bindings_.constEnd(); ++it) {
        if (it->ctrl == ctrl) {
            followers.append(it.key());
        }
    }
    for (ProtocolCtrlParam* param : followers) {
        param->readValue();
        removeBinding(param);
    }
}

// Roles for which the item has no parameter are skipped. Unlike unbindControl, this does not call
// readValue, since the item itself is going away. The role lists below must cover each parameter
// that can be bound: an entry left behind would keep a pointer to a deleted parameter, which a
// later unbindControl would call.
void ProtocolItemCtrlManager::unbindRoles(
    const ProtocolCtrlParamHolder* item, std::initializer_list<ProtocolCtrlParamHolder::Role> roles)
{
    if (item == nullptr) {
        return;
    }
    for (ProtocolCtrlParamHolder::Role role : roles) {
        if (ProtocolCtrlParam* param = item->getCtrlParam(role)) {
            removeBinding(param);
        }
    }
}

void ProtocolItemCtrlManager::unbindStepItem(const ProtocolCtrlParamHolder* item)
{
    using Role = ProtocolCtrlParamHolder::Role;
    unbindRoles(item, {Role::X0, Role::XStep, Role::T0, Role::TStep});
}

void ProtocolItemCtrlManager::unbindRampSinItem(const ProtocolCtrlParamHolder* item)
{
    using Role = ProtocolCtrlParamHolder::Role;
    unbindRoles(item, {Role::X0, Role::XStep, Role::T0});
}

void ProtocolItemCtrlManager::unbindLoopItem(const ProtocolCtrlParamHolder* item)
{
    using Role = ProtocolCtrlParamHolder::Role;
    unbindRoles(
        item, {Role::X0, Role::XStep, Role::T0, Role::TStep, Role::LeakHolding, Role::RestTime});
}

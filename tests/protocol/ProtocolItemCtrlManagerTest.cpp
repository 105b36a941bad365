/*
 * Checks how ProtocolItemCtrlManager connects parameters to the controls that drive them, using
 * small fakes for both sides. A selector index names a control and a sign: 0 and below mean none,
 * 1 and 2 are the first control with plus and minus, 3 and 4 the second. Binding sets the
 * parameter's sign and passes on the control's value; after that, the control's change signal
 * updates the parameter until it is bound elsewhere, freed, or forgotten with its item or control.
 * The tests read the fakes' values and counters to see which connections are alive.
 */
#include "protocol/ProtocolItemCtrlManager.h"
#include "protocol/ProtocolCtrl.h"
#include "protocol/ProtocolCtrlDoubleParam.h"
#include "protocol/ProtocolCtrlIntParam.h"
#include "protocol/ProtocolCtrlSource.h"

#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

// A control whose value the test sets directly. Both setters store the value before they emit, so
// a slot that asks the control during the signal already gets the new value. QObject is the first
// base because moc requires it.
class FakeCtrl : public QObject, public ProtocolCtrl {
    Q_OBJECT

public:
    explicit FakeCtrl(double value, int intValue = 0)
        : value_(value)
        , intValue_(intValue)
    { }

    QObject* ctrlObject() override { return this; }
    double getCtrlValue() const override { return value_; }
    int getCtrlIntValue() const override { return intValue_; }

    void setValue(double value)
    {
        value_ = value;
        emit valueChanged(value);
    }

    void setIntValue(int value)
    {
        intValue_ = value;
        emit valueChanged(value);
    }

signals:
    // Two overloads of one signal: whoever connects has to choose by argument type. The natural
    // number test relies on this, as it emits the real-valued one and expects no effect.
    void valueChanged(double value);
    void valueChanged(int value);

private:
    double value_;
    int intValue_;
};

// A parameter that records what the manager does to it: value is what is in effect, own is what it
// falls back to, and the two counters separate falling back from being driven by a control.
class FakeDoubleParam : public QObject, public ProtocolCtrlDoubleParam {
    Q_OBJECT

public:
    explicit FakeDoubleParam(double own = 0.0)
        : own(own)
        , value(own)
    { }

    QObject* ctrlParamObject() override { return this; }
    // Takes the parameter's own value back. The sign is left as it was, so a later binding has to
    // set it again.
    void readValue() override
    {
        value = own;
        ++reads;
    }
    void setCtrlSign(double s) override { sign = s; }

public slots:
    // Applies the sign at the moment of delivery, so the sign has to be set before a value
    // arrives: for index 2 and a control at 10 the result is 10 * -1 = -10.
    void onSetCtrlValue(double cv) override
    {
        value = cv * sign;
        ++updates;
    }

public:
    double own;
    double value;
    double sign = 1.0;
    int reads = 0;
    int updates = 0;
};

class FakeIntParam : public QObject, public ProtocolCtrlIntParam {
    Q_OBJECT

public:
    QObject* ctrlParamObject() override { return this; }
    void readValue() override { value = own; }
    void setCtrlSign(int s) override { sign = s; }

public slots:
    void onSetCtrlValue(int cv) override { value = cv * sign; }

public:
    // Not zero, so falling back to it can be told from a value that was merely cleared.
    int own = 1;
    int value = 1;
    int sign = 1;
};

// The position in lists is the kind: 0 voltage, 1 current, 2 time, 3 frequency, 4 natural numbers.
// DoubleKind::list uses the same numbers. The getters return references, so a test can change a
// list after the manager has fetched it.
struct FakeCtrlList : ProtocolCtrlSource {
    std::vector<ProtocolCtrl*> lists[5];

    std::vector<ProtocolCtrl*>& getVoltageCtrlItems() override { return lists[0]; }
    std::vector<ProtocolCtrl*>& getCurrentCtrlItems() override { return lists[1]; }
    std::vector<ProtocolCtrl*>& getTimeCtrlItems() override { return lists[2]; }
    std::vector<ProtocolCtrl*>& getFrequencyCtrlItems() override { return lists[3]; }
    std::vector<ProtocolCtrl*>& getNaturalNumCtrlItems() override { return lists[4]; }
};

// Maps roles to parameters it does not own. A role without an entry gives null, as for an item
// that lacks this parameter.
struct FakeItem : ProtocolCtrlParamHolder {
    std::map<Role, ProtocolCtrlParam*> params;

    ProtocolCtrlParam* getCtrlParam(Role role) const override
    {
        const auto it = params.find(role);
        return it != params.end() ? it->second : nullptr;
    }
};

using Role = ProtocolCtrlParamHolder::Role;

// The four real-valued kinds share one behaviour, each on its own list.
struct DoubleKind {
    const char* name;
    int list;
    // Pointers to the manager's members for one kind, so the same test body can run for all four.
    ProtocolItemCtrlManager::CtrlList& (ProtocolItemCtrlManager::*update)();
    double (ProtocolItemCtrlManager::*value)(int) const;
    ProtocolCtrl* (ProtocolItemCtrlManager::*bind)(int, ProtocolCtrlDoubleParam*);
};

// googletest finds this by argument-dependent lookup and prints the kind's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const DoubleKind& k, std::ostream* os)
{
    *os << k.name;
}

// Sets up two controls of the kind under test and fetches their list, so each test starts with
// indexes 1 to 4 in use. The manager is declared last and so destroyed first, while the controls
// and lists it refers to still exist.
class ControlBinding : public ::testing::TestWithParam<DoubleKind> {
protected:
    ControlBinding()
        : manager(&controls)
    {
        controls.lists[GetParam().list] = {&a, &b};
        // Another kind's list must never be consulted.
        controls.lists[(GetParam().list + 1) % 4] = {&other, &other, &other};
        (manager.*GetParam().update)();
    }

    double valueOf(int idx) const { return (manager.*GetParam().value)(idx); }
    ProtocolCtrl* bind(int idx, FakeDoubleParam& p) { return (manager.*GetParam().bind)(idx, &p); }

    FakeCtrl a{10.0};
    FakeCtrl b{-5.0};
    // Fills three places of a neighbouring kind's list, one more than the list under test has. A
    // look-up in that list would give 1000 even for index 5, where 0 is expected.
    FakeCtrl other{1000.0};
    FakeCtrlList controls;
    ProtocolItemCtrlManager manager;
};

// Index i stands for entry (i - 1) / 2, with plus for odd and minus for even numbers. Index 4
// gives entry 1, the control at -5, and negates it to 5; indexes 5 and 6 give entry 2, which is
// past the end.
TEST_P(ControlBinding, IndexesNameAControlAndASign)
{
    EXPECT_EQ(valueOf(1), 10.0);
    EXPECT_EQ(valueOf(2), -10.0);
    EXPECT_EQ(valueOf(3), -5.0);
    EXPECT_EQ(valueOf(4), 5.0);
    EXPECT_EQ(valueOf(0), 0.0);
    EXPECT_EQ(valueOf(-1), 0.0);
    // Past the list (a stale selector): no control.
    EXPECT_EQ(valueOf(5), 0.0);
    EXPECT_EQ(valueOf(6), 0.0);
}

TEST_P(ControlBinding, ABoundParameterFollowsItsControlWithItsSign)
{
    FakeDoubleParam p(7.0);
    EXPECT_EQ(bind(2, p), &a);
    // The value arrives with the binding itself, before the control changes.
    EXPECT_EQ(p.value, -10.0);
    a.setValue(20.0);
    EXPECT_EQ(p.value, -20.0);

    // The same control with the other sign: still one connection.
    EXPECT_EQ(bind(1, p), &a);
    EXPECT_EQ(p.value, 20.0);
    // Binding delivers a value too, so the count restarts here. One change must then give exactly
    // one update; two would mean that the connection from the first binding is still there.
    p.updates = 0;
    a.setValue(30.0);
    EXPECT_EQ(p.value, 30.0);
    EXPECT_EQ(p.updates, 1);
}

TEST_P(ControlBinding, RebindingMovesTheParameterAndIndexZeroFreesIt)
{
    FakeDoubleParam p(7.0);
    bind(2, p);
    EXPECT_EQ(bind(3, p), &b);
    EXPECT_EQ(p.value, -5.0);
    a.setValue(20.0);
    EXPECT_EQ(p.value, -5.0);
    b.setValue(-6.0);
    EXPECT_EQ(p.value, -6.0);

    // Freeing by index returns null and leaves the value where it was, at -6: the parameter's own
    // value is not read back here, unlike when a control is deleted.
    EXPECT_EQ(bind(0, p), nullptr);
    a.setValue(21.0);
    b.setValue(-7.0);
    EXPECT_EQ(p.value, -6.0);

    // An index past the list frees the parameter too.
    bind(4, p);
    // Index 4 has just negated -7 to 7. Had the connection survived index 9, the next change to -8
    // would make it 8.
    EXPECT_EQ(bind(9, p), nullptr);
    b.setValue(-8.0);
    EXPECT_EQ(p.value, 7.0);
}

TEST_P(ControlBinding, DeletingAControlGivesItsFollowersTheirOwnValuesBack)
{
    FakeDoubleParam p1(1.0);
    FakeDoubleParam p2(2.0);
    FakeDoubleParam p3(3.0);
    bind(1, p1);
    bind(2, p2);
    bind(3, p3);
    // Followers with either sign are released and read their own values again, while a parameter
    // bound to the other control is not touched.
    manager.unbindControl(&a);
    EXPECT_EQ(p1.value, 1.0);
    EXPECT_EQ(p2.value, 2.0);
    EXPECT_EQ(p3.reads, 0);
    a.setValue(50.0);
    EXPECT_EQ(p1.value, 1.0);
    EXPECT_EQ(p2.value, 2.0);
    b.setValue(4.0);
    EXPECT_EQ(p3.value, 4.0);
    // Forgotten: deleting the control again touches nobody.
    manager.unbindControl(&a);
    // Still one read each, from the first call: the manager no longer has these parameters on
    // record.
    EXPECT_EQ(p1.reads, 1);
    EXPECT_EQ(p2.reads, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ControlBinding,
    ::testing::Values(DoubleKind{"voltage", 0, &ProtocolItemCtrlManager::updateVoltageCtrls,
                          &ProtocolItemCtrlManager::getVoltageCtrlValue,
                          &ProtocolItemCtrlManager::bindVoltageCtrl},
        DoubleKind{"current", 1, &ProtocolItemCtrlManager::updateCurrentCtrls,
            &ProtocolItemCtrlManager::getCurrentCtrlValue,
            &ProtocolItemCtrlManager::bindCurrentCtrl},
        DoubleKind{"time", 2, &ProtocolItemCtrlManager::updateTimeCtrls,
            &ProtocolItemCtrlManager::getTimeCtrlValue, &ProtocolItemCtrlManager::bindTimeCtrl},
        DoubleKind{"frequency", 3, &ProtocolItemCtrlManager::updateFrequencyCtrls,
            &ProtocolItemCtrlManager::getFrequencyCtrlValue,
            &ProtocolItemCtrlManager::bindFrequencyCtrl}),
    [](const ::testing::TestParamInfo<DoubleKind>& info) { return std::string(info.param.name); });

TEST(ControlBindingNaturalNumbers, IntegerControlsBindWithAnIntegerSign)
{
    // The real value is 0 and the integer differs from it, so using the wrong getter would show.
    FakeCtrl n1(0.0, 3);
    FakeCtrl n2(0.0, 8);
    FakeCtrlList controls;
    controls.lists[4] = {&n1, &n2};
    ProtocolItemCtrlManager manager(&controls);
    manager.updateNaturalNumCtrls();
    EXPECT_EQ(manager.getNaturalNumCtrlValue(1), 3);
    EXPECT_EQ(manager.getNaturalNumCtrlValue(2), -3);
    EXPECT_EQ(manager.getNaturalNumCtrlValue(4), -8);
    EXPECT_EQ(manager.getNaturalNumCtrlValue(0), 0);

    FakeIntParam p;
    EXPECT_EQ(manager.bindNaturalNumCtrl(3, &p), &n2);
    EXPECT_EQ(p.value, 8);
    n2.setIntValue(5);
    EXPECT_EQ(p.value, 5);
    // The signal that carries a double is emitted here; following it would have changed the
    // parameter.
    n2.setValue(99.0); // the real-valued signal is not the one followed
    EXPECT_EQ(p.value, 5);
    manager.unbindControl(&n2);
    EXPECT_EQ(p.value, 1);
}

TEST(ControlBindingLists, TheManagerUsesTheListItFetchedLast)
{
    FakeCtrl a(10.0);
    FakeCtrl b(20.0);
    FakeCtrlList controls;
    ProtocolItemCtrlManager manager(&controls);
    // Nothing fetched yet: no controls.
    EXPECT_EQ(manager.getVoltageCtrlValue(1), 0.0);
    FakeDoubleParam p;
    EXPECT_EQ(manager.bindVoltageCtrl(1, &p), nullptr);

    controls.lists[0] = {&a};
    EXPECT_EQ(&manager.updateVoltageCtrls(), &controls.lists[0]);
    EXPECT_EQ(manager.getVoltageCtrlValue(1), 10.0);
    // The list is changed without fetching it again, and index 1 now means the other control. The
    // manager works on the source's list itself and not on a copy, so an index is valid just for
    // the current order of the list.
    controls.lists[0] = {&b, &a};
    EXPECT_EQ(manager.getVoltageCtrlValue(1), 20.0);

    // Without a source, fetching still returns a list to refer to, an empty one, and binding finds
    // no control.
    ProtocolItemCtrlManager detached(nullptr);
    EXPECT_TRUE(detached.updateTimeCtrls().empty());
    EXPECT_EQ(detached.bindTimeCtrl(1, &p), nullptr);
}

TEST(ControlBindingItems, DeletingAnItemForgetsExactlyItsParameters)
{
    FakeCtrl a(10.0);
    FakeCtrlList controls;
    controls.lists[0] = {&a};
    ProtocolItemCtrlManager manager(&controls);
    manager.updateVoltageCtrls();

    // Six parameters in every role, all bound to the same control.
    std::map<Role, FakeDoubleParam*> made;
    std::vector<std::unique_ptr<FakeDoubleParam>> owned;
    FakeItem item;
    for (Role role :
        {Role::X0, Role::XStep, Role::T0, Role::TStep, Role::LeakHolding, Role::RestTime}) {
        // The parameters' own value is -1, which the control at 10 or 11 cannot produce with a
        // plus sign, so the final value tells the two outcomes apart.
        owned.push_back(std::make_unique<FakeDoubleParam>(-1.0));
        made[role] = owned.back().get();
        item.params[role] = owned.back().get();
    }
    // Follows the same control but belongs to no item, so no item's removal may release it.
    FakeDoubleParam bystander(-2.0);

    // Each kind of item has its own set of roles to forget. A ramp or sine keeps TStep bound
    // although the item has a parameter in that role, because its unbinding does not cover it.
    struct Case {
        const char* name;
        void (ProtocolItemCtrlManager::*unbind)(const ProtocolCtrlParamHolder*);
        std::vector<Role> forgotten;
    };
    const Case cases[] = {
        {"step", &ProtocolItemCtrlManager::unbindStepItem,
            {Role::X0, Role::XStep, Role::T0, Role::TStep}},
        {"ramp or sine", &ProtocolItemCtrlManager::unbindRampSinItem,
            {Role::X0, Role::XStep, Role::T0}},
        {"loop", &ProtocolItemCtrlManager::unbindLoopItem,
            {Role::X0, Role::XStep, Role::T0, Role::TStep, Role::LeakHolding, Role::RestTime}},
    };
    for (const Case& c : cases) {
        // Binds all six again, since the previous case released them, and clears the counters
        // because only what follows is of interest.
        for (auto& entry : made) {
            manager.bindVoltageCtrl(1, entry.second);
            entry.second->reads = 0;
        }
        manager.bindVoltageCtrl(1, &bystander);
        bystander.reads = 0;

        (manager.*c.unbind)(&item);
        // The change to 11 reaches just those still bound. Deleting the control then makes the
        // same ones read their own value, so a read count of 0 or 1 shows who was forgotten.
        a.setValue(11.0);
        manager.unbindControl(&a);
        for (const auto& entry : made) {
            const bool forgotten = std::find(c.forgotten.begin(), c.forgotten.end(), entry.first)
                != c.forgotten.end();
            EXPECT_EQ(entry.second->reads, forgotten ? 0 : 1)
                << c.name << " role " << static_cast<int>(entry.first);
            // A forgotten parameter stopped following at 10; the others
            // followed to 11 and then took back their own value.
            EXPECT_EQ(entry.second->value, forgotten ? 10.0 : -1.0) << c.name;
        }
        EXPECT_EQ(bystander.reads, 1) << c.name;
        // Back to 10 for the next case, whose forgotten parameters are expected to stop there.
        // Nothing is bound at this point, so no parameter moves.
        a.setValue(10.0);
    }
    // An item without some parameters, or none at all, is fine.
    manager.unbindLoopItem(nullptr);
    // None of the item's parameters is bound any more, so this also covers releasing ones that are
    // already free.
    manager.unbindStepItem(&item);
}

} // namespace

#include "ProtocolItemCtrlManagerTest.moc"

#ifndef TAVU_TESTS_VIEW_PROTOCOL_TESTCTRLLIST_H
#define TAVU_TESTS_VIEW_PROTOCOL_TESTCTRLLIST_H

// A stand-in for the editor's control list: the control items a test made,
// in order, handed to the control binder by kind as the real list does.

#include "protocol/ProtocolCtrlSource.h"
#include "view/protocol/ProtocolDropControlItem.h"

#include <algorithm>
#include <vector>

namespace tavu_test {

class TestCtrlList : public ProtocolCtrlSource {
public:
    void add(ProtocolDropControlItem* item) { items_.push_back(item); }
    void remove(ProtocolDropControlItem* item)
    {
        items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
    }

    std::vector<ProtocolCtrl*>& getVoltageCtrlItems() override { return kind(0); }
    std::vector<ProtocolCtrl*>& getCurrentCtrlItems() override { return kind(1); }
    std::vector<ProtocolCtrl*>& getTimeCtrlItems() override { return kind(2); }
    std::vector<ProtocolCtrl*>& getFrequencyCtrlItems() override { return kind(3); }
    std::vector<ProtocolCtrl*>& getNaturalNumCtrlItems() override { return kind(4); }

private:
    std::vector<ProtocolCtrl*>& kind(int ctrlType)
    {
        std::vector<ProtocolCtrl*>& list = byKind_[ctrlType];
        list.clear();
        for (ProtocolDropControlItem* item : items_) {
            if (item->getCtrlType() == ctrlType) {
                list.push_back(item);
            }
        }
        return list;
    }

    std::vector<ProtocolDropControlItem*> items_;
    std::vector<ProtocolCtrl*> byKind_[5];
};

} // namespace tavu_test

#endif

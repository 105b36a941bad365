/*
 * Stands in for a stored protocol in tests that start one. A test fills the public fields first
 * and passes the object on; the getters then answer from those fields, and the preparing calls
 * change nothing. Calls add their name to one shared log in the order they arrive, which lets a
 * test check the sequence; lifetimeObject() is the exception and leaves no entry.
 */
#ifndef TAVU_TESTS_PROTOCOL_FAKESTOREDPROTOCOL_H
#define TAVU_TESTS_PROTOCOL_FAKESTOREDPROTOCOL_H

#include "protocol/ProtocolItem.h"
#include "protocol/StoredProtocol.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace tavu_test {

// A stored protocol with given answers that logs the start-road calls it
// receives.
class FakeStoredProtocol : public QObject, public StoredProtocol {
public:
    Measurement_t holding{-70.0, PrefixMilli, "V"};
    int sweeps = 2;
    int modality = 0;
    ProtocolApplicationStatus_t status = ProtocolStarted;
    bool inhibited = false;
    int prefix = PrefixMilli;
    // The fake owns the segments. getDeviceItems() hands out plain pointers to them, which stay
    // valid only as long as this vector keeps the items.
    std::vector<std::unique_ptr<ProtocolItem>> segments;
    // Mutable because the const getters log their calls too.
    mutable std::vector<std::string> log;

    // The comma operator logs the call first and then yields the field as the return value.
    Measurement_t getHolding() override { return note("getHolding"), holding; }
    int getSweeps() const override { return note("getSweeps"), sweeps; }
    int getClampingModality() const override { return note("getClampingModality"), modality; }
    void prepareDeviceItems() override { note("prepareDeviceItems"); }
    void latchStatus() override { note("latchStatus"); }
    void buildAnalysisCursors() override { note("buildAnalysisCursors"); }
    void prepareTriggerEvents() override { note("prepareTriggerEvents"); }
    std::vector<ProtocolItem*> getDeviceItems() const override
    {
        note("getDeviceItems");
        std::vector<ProtocolItem*> items;
        for (const auto& s : segments) {
            items.push_back(s.get());
        }
        return items;
    }
    ProtocolApplicationStatus_t getStatus() const override { return note("getStatus"), status; }
    bool isInhibited() const override { return note("isInhibited"), inhibited; }
    int getStimulusRangePrefix() const override { return note("getStimulusRangePrefix"), prefix; }
    void clearRunFlags() override { note("clearRunFlags"); }
    QObject* lifetimeObject() override { return this; }

private:
    void note(const char* call) const { log.push_back(call); }
};

} // namespace tavu_test

#endif

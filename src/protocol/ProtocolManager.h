#ifndef TAVU_PROTOCOL_PROTOCOLMANAGER_H
#define TAVU_PROTOCOL_PROTOCOLMANAGER_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "protocol/ProtocolApplicationStatus.h"

#include <QObject>
#include <QPointer>

#include <cstdint>

class MessageDispatcher;
class ProtocolItem;
class StoredProtocol;

// Applies one stored protocol to the connected device and starts it.
//
// A start checks the status the protocol's last preview computed, sends the
// protocol's structure (voltage or current form by its modality), then one
// step, ramp or sine operation per device segment, then starts the device's
// protocol and announces the start with a running protocol id (16 bits,
// wrapping). The device examines every operation: the first one it refuses
// ends the start, nothing further is sent, the protocol is not started and
// the outcome is "not processed" (9). GUI thread only.
class ProtocolManager : public QObject {
    Q_OBJECT

public:
    // device: the connected device, not owned.
    explicit ProtocolManager(MessageDispatcher* device);

    // Runs the start road on protocol and answers its outcome: 0 started,
    // 1 to 9 the protocol's latched status (nothing sent) or 9 for a start
    // the device refused, 10 an inhibited protocol (nothing sent).
    ProtocolApplicationStatus_t startProtocol(StoredProtocol* protocol);

signals:
    void protocolStarted(unsigned int protocolId, StoredProtocol* protocol);
    // A current-clamp protocol is about to be sent.
    void currentApplied();
    void protocolRequestOutcome(ProtocolApplicationStatus_t status);

public slots:
    // Starts protocol and emits protocolRequestOutcome with the outcome.
    void onStartProtocolRequest(StoredProtocol* protocol);
    // Starts the device's protocol again when it holds the current
    // protocol, and announces it with the id unchanged.
    void onRestartProtocolRequest();
    void onIncreaseProtocolId();

private:
    bool sendSegment(const ProtocolItem& segment, uint16_t index, bool voltageClamp);
    // False, with the refusal written to the debug output, when result is
    // an error code (a clipped value is not a refusal).
    static bool accepted(ErrorCodes_t result, const char* operation);
    // The protocol of the last start request, while it exists.
    StoredProtocol* current() const;

    MessageDispatcher* device_;
    uint16_t protocolId_ = 0;
    StoredProtocol* currentProtocol_ = nullptr;
    QPointer<QObject> currentProtocolLife_;
    // Whether the device holds the current protocol's program: the last
    // start went through.
    bool currentProgrammed_ = false;

    // Argument records: stimulus values carry the protocol's stimulus-range
    // prefix and "V" or "A"; the two steps a ramp and a sine never step keep
    // no prefix. Times in milliseconds, frequencies in hertz.
    Measurement_t firstValue_{0.0, PrefixNone, "V"};
    Measurement_t valueStep_{0.0, PrefixNone, "V"};
    Measurement_t finalValue_{0.0, PrefixNone, "V"};
    Measurement_t finalValueStep_{0.0, PrefixNone, "V"};
    Measurement_t amplitude_{0.0, PrefixNone, "V"};
    Measurement_t amplitudeStep_{0.0, PrefixNone, "V"};
    Measurement_t duration_{0.0, PrefixMilli, "s"};
    Measurement_t durationStep_{0.0, PrefixMilli, "s"};
    Measurement_t frequency_{0.0, PrefixNone, "Hz"};
    Measurement_t frequencyStep_{0.0, PrefixNone, "Hz"};
    // The stimulus-half flag of the last segment sent.
    bool stimulusHalf_ = false;
};

#endif

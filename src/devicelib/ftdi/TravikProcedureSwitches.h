#ifndef TAVU_DEVICELIB_FTDI_TRAVIKPROCEDURESWITCHES_H
#define TAVU_DEVICELIB_FTDI_TRAVIKPROCEDURESWITCHES_H

#include "devicelib/core/ErrorCodes.h"

#include <cstdint>
#include <vector>

class ChannelModel;
class OffsetAndJunctionProcedures;

// What the procedure switches reach of an FTDI-family device: its channel
// models and the resting protocol that a procedure runs on.
class TravikProcedureLink {
public:
    // Channel c's model, or null when it has none.
    virtual ChannelModel* channelModel(uint16_t c) const = 0;
    // Programs and starts the resting protocol (taking commandMutex).
    virtual void applyRestingProtocol() = 0;

protected:
    ~TravikProcedureLink() = default;
};

// The switches of the offset recalibration and of the liquid-junction
// procedure of an FTDI amplifier: the model's feature, the channel models
// that mirror the switch, the request to the procedures part (the
// dispatcher's, which the worker runs) and, when a channel starts, the
// resting protocol. Called without commandMutex (the resting protocol
// takes it, after the request); owns no state and no lock: the procedures
// part takes ljMutex around the request, and the channel models are set
// under it.
class TravikProcedureSwitches {
public:
    // vcCurrentOffsetImplemented and voltageHoldTunerImplemented: the
    // model's flags, read when a switch comes.
    TravikProcedureSwitches(TravikProcedureLink& link, OffsetAndJunctionProcedures& procedures,
        const bool& vcCurrentOffsetImplemented, const bool& voltageHoldTunerImplemented)
        : link_(link)
        , procedures_(procedures)
        , vcCurrentOffsetImplemented_(vcCurrentOffsetImplemented)
        , voltageHoldTunerImplemented_(voltageHoldTunerImplemented)
    { }
    TravikProcedureSwitches(const TravikProcedureSwitches&) = delete;
    TravikProcedureSwitches& operator=(const TravikProcedureSwitches&) = delete;

    // Start (on, idle channel) or stop the offset recalibration of the
    // listed channels; ErrorFeatureNotImplemented without
    // vcCurrentOffsetImplemented, ErrorLiquidJunctionAndRecalibration while
    // the liquid-junction procedure runs. A start also programs and starts
    // the resting protocol.
    ErrorCodes_t switchOffsetRecalibration(
        const std::vector<uint16_t>& channelIndexes, const std::vector<bool>& onValues);
    // The same for the liquid-junction procedure, which needs
    // voltageHoldTunerImplemented (the procedures part's
    // switchLiquidJunction: switching a channel off always writes the
    // procedure's end state, idle or not, so that the worker ends it).
    ErrorCodes_t switchLiquidJunction(
        const std::vector<uint16_t>& channelIndexes, const std::vector<bool>& onValues);

private:
    TravikProcedureLink& link_;
    OffsetAndJunctionProcedures& procedures_;
    const bool& vcCurrentOffsetImplemented_;
    const bool& voltageHoldTunerImplemented_;
};

#endif

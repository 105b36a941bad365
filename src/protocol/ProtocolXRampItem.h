#ifndef TAVU_PROTOCOL_PROTOCOLXRAMPITEM_H
#define TAVU_PROTOCOL_PROTOCOLXRAMPITEM_H

#include "protocol/ProtocolItem.h"

class ProtocolStimulusSource;

// A ramp segment from value0 to value1 over time0 ms.
class ProtocolXRampItem : public ProtocolItem {
public:
    // value0 = initial + holdingOffset, value1 = final + holdingOffset,
    // time0 = duration.
    ProtocolXRampItem(const ProtocolStimulusSource& item, double holdingOffset, int nextItemIdx);
    ProtocolXRampItem(const ProtocolXRampItem& other) = default;
    ProtocolXRampItem(const ProtocolXRampItem& other, int nextItemIdx);
    ProtocolXRampItem& operator=(const ProtocolXRampItem& other) = default;

    double duration(bool force) const override;
    void rescale(double sign, double scale, double holding, double leakHolding) override;
};

#endif

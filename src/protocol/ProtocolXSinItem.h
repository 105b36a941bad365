#ifndef TAVU_PROTOCOL_PROTOCOLXSINITEM_H
#define TAVU_PROTOCOL_PROTOCOLXSINITEM_H

#include "protocol/ProtocolItem.h"

class ProtocolStimulusSource;

// A sine segment: offset value0, amplitude value1, frequency time0 in hertz;
// one execution lasts one period.
class ProtocolXSinItem : public ProtocolItem {
public:
    // value0 = offset + holdingOffset, value1 = amplitude, time0 = frequency.
    ProtocolXSinItem(const ProtocolStimulusSource& item, double holdingOffset, int nextItemIdx);
    ProtocolXSinItem(const ProtocolXSinItem& other) = default;
    ProtocolXSinItem(const ProtocolXSinItem& other, int nextItemIdx);
    ProtocolXSinItem& operator=(const ProtocolXSinItem& other) = default;

    // One period in milliseconds.
    double duration(bool force) const override;
    void rescale(double sign, double scale, double holding, double leakHolding) override;
};

#endif

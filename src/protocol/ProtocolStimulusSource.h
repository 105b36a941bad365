#ifndef TAVU_PROTOCOL_PROTOCOLSTIMULUSSOURCE_H
#define TAVU_PROTOCOL_PROTOCOLSTIMULUSSOURCE_H

// What a device segment reads from the editor item it is built from: the
// item's four kept values, its "Receive Data" flag and its stimulus-half flag.
// The editor's stimulus items implement it; tests use small fakes.
//
// Meaning of the four values by kind: step family first value, value step,
// duration (ms), duration step (ms); ramp initial value, final value,
// duration; sine offset, amplitude, frequency (Hz).
class ProtocolStimulusSource {
public:
    virtual ~ProtocolStimulusSource() = default;

    virtual double getX0() const = 0;
    virtual double getXStep() const = 0;
    virtual double getT0() const = 0;
    virtual double getTStep() const = 0;
    virtual bool getReceiveData() const = 0;
    virtual bool isStimulusHalfOn() const = 0;
};

#endif

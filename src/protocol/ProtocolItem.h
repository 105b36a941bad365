#ifndef TAVU_PROTOCOL_PROTOCOLITEM_H
#define TAVU_PROTOCOL_PROTOCOLITEM_H

// One device segment of an expanded protocol: a step, a ramp or a sine with
// its values, its duration (or frequency), the segment that follows it and the
// repetition count of the loop it belongs to.
//
// Values are in the unit and prefix of the protocol's stimulus range; times in
// milliseconds, sine frequencies in hertz. Without `force` only segments that
// receive data take time (the recorded length); with it every segment does.
class ProtocolItem {
public:
    // Device operation a segment maps to.
    static constexpr int stepKind = 0;
    static constexpr int rampKind = 1;
    static constexpr int sinKind = 2;

    virtual ~ProtocolItem();

    // Duration of repetition `repetition`, counted from 1.
    virtual double durationAt(int repetition, bool force) const;
    // Duration of one execution.
    virtual double duration(bool force) const = 0;
    // Like durationAt for segments whose duration steps, like duration otherwise.
    virtual double durationAtIfStepped(int repetition, bool force) const;
    // Duration of all `repetitions` (0, an endless loop, counts as one).
    virtual double totalDuration(int repetitions, bool force) const;
    // Turns the segment into a P/N copy: values relative to `holding` are
    // multiplied by sign / scale and placed on `leakHolding`. Times stay.
    virtual void rescale(double sign, double scale, double holding, double leakHolding) = 0;

    int kind;
    // Position of the following segment; a segment that closes a loop points
    // back to the loop's first segment.
    int nextItemIdx;
    // Executions of the enclosing loop block: 1 outside loops, 0 endless.
    int repetitions = 1;
    // Stepped values and durations advance with each repetition.
    bool stepPerRepetition = false;
    bool receiveData = false;
    bool stimulusHalf = false;
    double value0 = 0.0; // first value, initial value or offset
    double value1 = 0.0; // value step, final value or amplitude
    double time0 = 0.0; // duration in ms, or frequency in Hz for a sine

protected:
    ProtocolItem(int kind, int nextItemIdx);
    ProtocolItem(const ProtocolItem& other) = default;
    ProtocolItem& operator=(const ProtocolItem& other) = default;

    bool takesTime(bool force) const { return force || receiveData; }
    // How many executions `repetitions` stands for.
    static int executions(int repetitions) { return repetitions == 0 ? 1 : repetitions; }
};

#endif

#ifndef TAVU_PIPELINE_PLOTMESSAGE_H
#define TAVU_PIPELINE_PLOTMESSAGE_H

#include <QMetaType>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

struct EventDetectionResult;

// What keeps the arrays of a plot message alive and who may touch them. The
// consumer that sent the message writes its arrays from its own thread while
// the plots draw them from the GUI thread: both hold the mutex while they do
// (the consumer for each batch of points, a plot for each redraw). The arrays
// are owned through storage, shared by the consumer and every copy of the
// message, so arrays the consumer has replaced stay valid until the last
// message that points into them is gone. The mutex is the standard
// library's, so that the thread checker sees the hand-over too.
struct PlotDataGuard {
    std::shared_ptr<std::mutex> mutex;
    std::shared_ptr<const void> storage;
};

// The live traces of every channel: circular arrays of points values each,
// with the time of each position in seconds.
struct GapFreePlotData {
    const double* timeAxis = nullptr;
    std::vector<const double*> voltageTraces;
    std::vector<const double*> currentTraces;
    int points = 0;
    PlotDataGuard guard;
};

// Per channel, the x values (voltages) and y values (currents) of its valid
// I/V points, and how many there are.
struct IvGraphPlotData {
    std::vector<const double*> voltages;
    std::vector<const double*> currents;
    std::vector<int> pointsCount;
    PlotDataGuard guard;
};

// Per channel index, what that channel's event detector collected. The
// results are shared and never changed once sent.
struct EventDetectionPlotData {
    std::map<uint32_t, std::shared_ptr<const EventDetectionResult>> channels;
};

// The frequency of each bin and, per channel, the power of each bin.
struct SpectrumPlotData {
    const double* frequencies = nullptr;
    std::vector<const double*> spectra;
    int bins = 0;
    PlotDataGuard guard;
};

// Sent by the plotting consumers to the plot controllers in queued signals
// (registered as "PlotMessage"); index() tells which payload it carries:
// 0 gap-free traces, 1 I/V graph, 2 event detection, 3 spectrum.
using PlotMessage
    = std::variant<GapFreePlotData, IvGraphPlotData, EventDetectionPlotData, SpectrumPlotData>;

Q_DECLARE_METATYPE(PlotMessage)

#endif

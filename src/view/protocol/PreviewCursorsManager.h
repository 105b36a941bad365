#ifndef TAVU_VIEW_PROTOCOL_PREVIEWCURSORSMANAGER_H
#define TAVU_VIEW_PROTOCOL_PREVIEWCURSORSMANAGER_H

// What a protocol preview needs of the cursors manager that keeps the
// protocol's analyses and trigger events in step with the cursors of its
// plot: whom to publish to, which analysis list to serve, and whether the
// analyses are enabled.
//
// The cursors manager implements it (or an adapter in front of it). A
// preview makes its manager through the factory installed here; with no
// factory installed a preview has no manager and publishes no analysis
// cursors or trigger events.

#include <functional>
#include <memory>

class ProtocolItemDropList;
class ProtocolPlot;
class ProtocolWidget;

class PreviewCursorsManager {
public:
    // A manager of the cursors of plot; endlessLoopTriggerRepetitions is the
    // number of repetitions of an endless loop that produce trigger events.
    using Factory = std::function<std::unique_ptr<PreviewCursorsManager>(
        ProtocolPlot* plot, int endlessLoopTriggerRepetitions)>;

    virtual ~PreviewCursorsManager() = default;

    // Installs the factory; answers the one it replaces (empty: none).
    static Factory setFactory(Factory factory);
    // A new manager from the installed factory; null when none is installed.
    static std::unique_ptr<PreviewCursorsManager> create(
        ProtocolPlot* plot, int endlessLoopTriggerRepetitions);

    virtual void setProtocolWidget(ProtocolWidget* protocolWidget) = 0;
    virtual void setAnalysisDropList(ProtocolItemDropList* analysisDropList) = 0;
    virtual void setAnalysisEnabled(bool enabled) = 0;
};

#endif

/*
 * Keeps the analysis list and the protocol widget in step with the cursors on a protocol plot.
 * Each plot signal first rebuilds the list of cursor pointers, then informs the analysis list, and
 * finally recomputes the analysis cursors and triggers handed to the widget. The plot owns the
 * cursors and this class owns the computed events; the widget and the list are set later and may
 * be absent.
 */
#include "view/protocol/CursorsManager.h"

#include "view/protocol/ProtocolCursor.h"
#include "view/protocol/ProtocolItemDropList.h"
#include "view/protocol/ProtocolPlot.h"
#include "view/protocol/ProtocolWidget.h"

void CursorsManager::install()
{
    PreviewCursorsManager::setFactory([](ProtocolPlot* plot, int repetitions) {
        return std::unique_ptr<PreviewCursorsManager>(new CursorsManager(plot, repetitions));
    });
}

CursorsManager::CursorsManager(ProtocolPlot* plot, int endlessLoopTriggerRepetitions)
    : plot(plot)
    , endlessLoopTriggerRepetitions(endlessLoopTriggerRepetitions)
{
    // One default trigger stands in until the first cursor change replaces the events.
    events.triggerEvents.push_back(std::make_unique<DigitalTrigger>());
    if (plot != nullptr) {
        refreshCursors();
        connect(plot, &ProtocolPlot::addCursors, this, &CursorsManager::onAddCursors);
        connect(plot, &ProtocolPlot::moveCursors, this, &CursorsManager::onUpdateCursors);
        connect(plot, &ProtocolPlot::editCursors, this, &CursorsManager::onUpdateCursors);
        connect(plot, &ProtocolPlot::removeCursors, this, &CursorsManager::onRemoveCursors);
    }
}

// The protocol widget outlives nothing here: it owns the editor that owns
// the preview and this manager, so it is not told.
CursorsManager::~CursorsManager() = default;

// Nothing is sent here: the widget gets its events at the next cursor change.
void CursorsManager::setProtocolWidget(ProtocolWidget* widget)
{
    protocolWidget = widget;
}

void CursorsManager::setAnalysisDropList(ProtocolItemDropList* list)
{
    if (analysisDropList != nullptr) {
        // Keeps a replaced list from still requesting cursors here.
        disconnect(analysisDropList, nullptr, this, nullptr);
    }
    analysisDropList = list;
    if (analysisDropList != nullptr) {
        connect(analysisDropList, &ProtocolItemDropList::requestCursors, this,
            &CursorsManager::onRequestCursors);
    }
}

void CursorsManager::setAnalysisEnabled(bool enabled)
{
    // The flag is not stored, so a list set later does not receive it.
    if (analysisDropList != nullptr) {
        analysisDropList->setAnalysisEnabled(enabled);
    }
}

void CursorsManager::refreshCursors()
{
    // These are borrowed pointers, rebuilt from the plot before use because cursors may have been
    // added or deleted since; cursors of other types are skipped.
    cursors.clear();
    if (plot == nullptr) {
        return;
    }
    for (const auto& cursor : plot->getCursors()) {
        if (auto* protocolCursor = dynamic_cast<ProtocolCursor*>(cursor.get())) {
            cursors.push_back(protocolCursor);
        }
    }
}

void CursorsManager::onRequestCursors(ProtocolDropAnalysisItem* item)
{
    refreshCursors();
    if (item != nullptr) {
        // The item gets the address of the member vector, so later refreshes change what it sees.
        item->setCursors(&cursors);
    }
}

void CursorsManager::onAddCursors()
{
    refreshCursors();
    if (analysisDropList != nullptr) {
        analysisDropList->setAnalysisCursors(&cursors);
    }
    onUpdateCursors();
}

void CursorsManager::onRemoveCursors(QVector<int> cursorsMap)
{
    refreshCursors();
    // For ascending, distinct indexes from 0, a last value equal to size - 1 means there is no
    // gap: {0, 1, 2} is skipped, {0, 1, 3} is passed on.
    if (!cursorsMap.isEmpty() && cursorsMap.last() != cursorsMap.size() - 1
        && analysisDropList != nullptr) {
        analysisDropList->removeAnalysisCursors(&cursors, cursorsMap);
    }
    onUpdateCursors();
}

void CursorsManager::onUpdateCursors()
{
    refreshCursors();
    if (analysisDropList != nullptr) {
        analysisDropList->updateAnalysisCursors();
    }
    computeCursorEvents();
}

void CursorsManager::computeCursorEvents()
{
    std::vector<CursorEventsInput> inputs;
    for (const ProtocolCursor* cursor : cursors) {
        inputs.push_back({cursor->getState(), cursor->getOperationMode()});
    }
    // The leading :: picks the free function, which the member of the same name would otherwise
    // hide.
    CursorEvents fresh = ::computeCursorEvents(inputs, endlessLoopTriggerRepetitions);
    if (protocolWidget != nullptr) {
        std::vector<AnalysisCursor*> analysisCursors;
        for (const auto& cursor : fresh.analysisCursors) {
            analysisCursors.push_back(cursor.get());
        }
        std::vector<DigitalTrigger*> triggers;
        for (const auto& trigger : fresh.triggerEvents) {
            triggers.push_back(trigger.get());
        }
        // The widget receives plain pointers; they stay valid when fresh is moved into events,
        // since the move transfers ownership without relocating the objects.
        protocolWidget->setAnalysisCursors(analysisCursors);
        protocolWidget->setTriggerEvents(triggers);
    }
    // The widget has the new lists: the old ones may go.
    events = std::move(fresh);
}

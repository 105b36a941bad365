#ifndef TAVU_VIEW_PROTOCOL_CURSORSMANAGER_H
#define TAVU_VIEW_PROTOCOL_CURSORSMANAGER_H

// Keeps the analyses of the protocol under edit in step with the time
// cursors of its protocol plot: tells the analysis items which cursors
// exist, and at every change rebuilds the analysis cursors and the output
// trigger events and hands them to the protocol widget. It owns what it
// builds; the widget holds the same objects until the next update replaces
// them.

#include "analysis/CursorEvents.h"
#include "view/protocol/PreviewCursorsManager.h"
#include "view/protocol/ProtocolDropAnalysisItem.h"

#include <QObject>
#include <QVector>

class CursorsManager : public QObject, public PreviewCursorsManager {
    Q_OBJECT

public:
    CursorsManager(ProtocolPlot* plot, int endlessLoopTriggerRepetitions);
    ~CursorsManager() override;

    // Installs CursorsManager as the previews' manager.
    static void install();

    void setProtocolWidget(ProtocolWidget* protocolWidget) override;
    void setAnalysisDropList(ProtocolItemDropList* analysisDropList) override;
    void setAnalysisEnabled(bool enabled) override;

    // The last computation.
    const CursorEvents& getEvents() const { return events; }
    const ProtocolDropAnalysisItem::CursorList& getCursors() const { return cursors; }

    void computeCursorEvents();

public slots:
    void onRequestCursors(ProtocolDropAnalysisItem* item);
    void onAddCursors();
    void onRemoveCursors(QVector<int> cursorsMap);
    void onUpdateCursors();

private:
    void refreshCursors();

    ProtocolPlot* plot;
    int endlessLoopTriggerRepetitions;
    ProtocolWidget* protocolWidget = nullptr;
    ProtocolItemDropList* analysisDropList = nullptr;
    ProtocolDropAnalysisItem::CursorList cursors;
    CursorEvents events;
};

#endif

#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDOCKWIDGET_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDOCKWIDGET_H

// The dock through which the user keeps and runs protocols: the voltage and
// current protocol lists, the property panel they share, the tool buttons
// of the list operations, the start and stop buttons with the elapsed time
// of the running protocol, and the Ctrl+0 to Ctrl+9 shortcuts.
//
// It shows the list of the last modality 0 (voltage clamp) or 2 (current
// clamp) it was given, and the tool buttons address that visible list; a
// zero-current or dynamic clamp leaves title, list and buttons as they
// were. Start, restart and stop leave as signals; the application passes
// them on to the lists and the protocol managers. GUI thread only.

#include "devicelib/core/ClampingModality.h"

#include <QDockWidget>
#include <QPointer>

#include <memory>
#include <vector>

class CurrentProtocolList;
class ProtocolDeviceInfo;
class ProtocolList;
class ProtocolPropertyDialog;
class QPushButton;
class QShortcut;
class TimerDisplay;
class VoltageProtocolList;

class ProtocolDockWidget : public QDockWidget {
    Q_OBJECT

public:
    // parent: the main window; it becomes the lists' dialog parent and the
    // parent of the ten shortcuts. The dock itself is built without one.
    ProtocolDockWidget(const ProtocolDeviceInfo* device, int clampingModality, QWidget* parent);
    ~ProtocolDockWidget() override;

    VoltageProtocolList* getVoltageProtocolList() const { return voltageProtocolList.get(); }
    CurrentProtocolList* getCurrentProtocolList() const { return currentProtocolList.get(); }
    // The list the tool buttons address: the visible one.
    ProtocolList* getActiveProtocolList() const;
    ProtocolPropertyDialog* getPropertyPanel() const { return propertyPanel.get(); }
    TimerDisplay* getTimerDisplay() const { return timerDisplay.get(); }
    std::vector<QShortcut*> getShortcuts() const;
    // The tool buttons in grid order, then start, restart and stop.
    const std::vector<QPushButton*>& getButtons() const { return buttons; }

    void applyClampingModality();

signals:
    void startProtocol();
    void restartProtocol();
    void stopProtocol();

public slots:
    void onSetClampingModality(ClampingModality_t clampingModality);
    // true: restart the elapsed time and ask for a start; false: stop the
    // elapsed time and ask for a stop.
    void onStartProtocol(bool flag);
    void onRestartProtocol(bool flag);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restartDisplay();

    const ProtocolDeviceInfo* device;
    std::unique_ptr<ProtocolPropertyDialog> propertyPanel;
    std::unique_ptr<VoltageProtocolList> voltageProtocolList;
    std::unique_ptr<CurrentProtocolList> currentProtocolList;
    ClampingModality_t clampingModality;
    // The last modality 0 or 2 applied: whose list shows.
    ClampingModality_t listModality = VoltageClamp;
    std::unique_ptr<TimerDisplay> timerDisplay;
    // Children of the main window, which may delete them first.
    std::vector<QPointer<QShortcut>> shortcuts;
    std::vector<QPushButton*> buttons;
};

#endif

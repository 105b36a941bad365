#ifndef TAVU_VIEW_STATEARRAYDOCKWIDGET_H
#define TAVU_VIEW_STATEARRAYDOCKWIDGET_H

#include "protocol/StateArray.h"

#include <QDockWidget>

#include <string>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QSpinBox;

// The state-array dock: the array-wide settings (number of states, initial
// state, reaction time), one state at a time in an editor, deleting and
// inserting states, four per-channel switches, and Open, Save As, Start and
// Stop. It holds no array: every change leaves as a signal, carrying the
// index of the state shown where it concerns a state, and the controller
// pushes values back through the setters.
//
// Value-change signals fire for every change, typed (once editing ends) or
// set by the program, except where a setter says it blocks them; the check
// boxes and buttons react to clicks only.
class StateArrayDockWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit StateArrayDockWidget(QWidget* parent = nullptr);

    // The voltage box's range in volts; nothing is emitted, also when the
    // value shown is clamped.
    void setVoltageLimits(double minimum, double maximum);
    // The values the controller holds, shown clamped to the box's range. A
    // change of the value shown emits its signal (sigReactionTimeChanged,
    // sigInitialStateChanged); so does a value that the box can show only
    // clamped, so that the controller holds what the dock shows.
    void setReactionTime(double value);
    void setInitialState(int value);
    // Display only.
    void setNumberOfStates(int value);
    // The range of every state-index box; nothing is emitted, also when the
    // value shown is clamped.
    void setIndexRanges(int minimum, int maximum);
    // Shows one state in the editor and makes index the current state;
    // nothing is emitted.
    void showState(YAML::State state, int index);

signals:
    void sigActiveTimeoutCheckbox(bool checked, int current);
    void sigDeltaTriggerCheckbox(bool checked, int current);
    void sigActiveTriggerCheckbox(bool checked, int current);
    void sigStateChanged(int index);
    void sigMaxTrigLeveDoubleSpinbox(double value, int current);
    void sigMinTrigLevelDoubleSpinbox(double value, int current);
    void sigvoltageSpinbox(double value, int current);
    void sigTimeoutStateSpinboxChanged(double value, int current);
    void sigTimeoutDoubleSpinboxChanged(double value, int current);
    void sigOpenButtonPressed(std::string fname);
    void sigSaveAsButtonPressed(std::string fname);
    void sigDeleteButtonPressed(int index);
    void sigInsertStateAfter(int index);
    void sigInitialStateChanged(int value);
    void sigReactionTimeChanged(double value);
    void sigStartButtonPressed();
    void sigStopButtonPressed();
    void sigTriggerTypeChanged(std::string name, int current);
    void sigStateArrayCheckBoxClicked(bool checked, int channel);
    void sigTriggerStateCheckBoxClicked(int value, int current);

private:
    // The fields from their table, children of content, in tab order.
    void createFields(QWidget* content);
    // The three rows of the dock, with their labels, groups and buttons.
    QHBoxLayout* arrayRow(QWidget* content);
    QHBoxLayout* stateRow(QWidget* content);
    QHBoxLayout* buttonRow(QWidget* content);
    // The fields' signals.
    void connectFields();
    void onOpen();
    void onSaveAs();

    int currentStateIndex = 0;
    // Children of the dock's content widget, which owns them.
    QSpinBox* insertAfterSpinBox = nullptr;
    QSpinBox* deleteSpinBox = nullptr;
    QSpinBox* currentStateSpinBox = nullptr;
    QDoubleSpinBox* voltageSpinBox = nullptr;
    QSpinBox* numberOfStatesSpinBox = nullptr;
    QSpinBox* initialStateSpinBox = nullptr;
    QDoubleSpinBox* reactionTimeSpinBox = nullptr;
    QCheckBox* timeoutActiveCheckBox = nullptr;
    QDoubleSpinBox* timeoutSpinBox = nullptr;
    QSpinBox* timeoutStateSpinBox = nullptr;
    QCheckBox* triggerActiveCheckBox = nullptr;
    QCheckBox* deltaCheckBox = nullptr;
    QDoubleSpinBox* minTrigLevelSpinBox = nullptr;
    QDoubleSpinBox* maxTrigLevelSpinBox = nullptr;
    QSpinBox* triggerStateSpinBox = nullptr;
    QComboBox* triggerTypeComboBox = nullptr;
};

#endif

#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLCTRLDISPATCHER_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLCTRLDISPATCHER_H

// Control dispatchers of the protocol property panel. Each panel control is a
// copy of a widget of the protocol's editor; its dispatcher mirrors every
// change of the copy into the editor's widget at once and, when the editor
// widget belongs to a drop item (a protocol-wide control), has that item take
// the new value. The value the editor widget held when the panel opened is
// kept, so that Cancel can put it back.
//
// A dispatcher whose editor widget is gone does nothing.

#include <QObject>
#include <QPointer>

class ProtocolDropItem;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

class ProtocolCtrlDispatcher : public QObject {
    Q_OBJECT

public:
    ~ProtocolCtrlDispatcher() override;

    // The editor widget takes the kept value, then the next item re-accepts.
    virtual void restoreSavedValue() = 0;

protected:
    explicit ProtocolCtrlDispatcher(ProtocolDropItem* nextItem);
    // Has the next item, when there is one, accept its panel's values.
    void acceptNextItem();

    QPointer<ProtocolDropItem> nextItem;
};

class ProtocolBoolCtrlDispatcher : public ProtocolCtrlDispatcher {
    Q_OBJECT

protected:
    ProtocolBoolCtrlDispatcher(bool value, ProtocolDropItem* nextItem);

    bool savedValue;
};

class ProtocolCheckBoxCtrlDispatcher : public ProtocolBoolCtrlDispatcher {
    Q_OBJECT

public:
    // Keeps the box's state.
    ProtocolCheckBoxCtrlDispatcher(QCheckBox* boundCheckBox, ProtocolDropItem* nextItem = nullptr);
    void restoreSavedValue() override;

public slots:
    void onCtrlChanged(bool value);

private:
    QPointer<QCheckBox> bound;
};

class ProtocolIntCtrlDispatcher : public ProtocolCtrlDispatcher {
    Q_OBJECT

protected:
    ProtocolIntCtrlDispatcher(int value, ProtocolDropItem* nextItem);

    int savedValue;
};

class ProtocolSpinBoxCtrlDispatcher : public ProtocolIntCtrlDispatcher {
    Q_OBJECT

public:
    // Keeps the spin box's value.
    ProtocolSpinBoxCtrlDispatcher(QSpinBox* boundSpinBox, ProtocolDropItem* nextItem = nullptr);
    void restoreSavedValue() override;

public slots:
    void onCtrlChanged(int value);

private:
    QPointer<QSpinBox> bound;
};

class ProtocolComboBoxCtrlDispatcher : public ProtocolIntCtrlDispatcher {
    Q_OBJECT

public:
    // Keeps the combo's index.
    ProtocolComboBoxCtrlDispatcher(QComboBox* boundComboBox, ProtocolDropItem* nextItem = nullptr);
    void restoreSavedValue() override;

public slots:
    void onCtrlChanged(int value);

private:
    QPointer<QComboBox> bound;
};

class ProtocolDoubleCtrlDispatcher : public ProtocolCtrlDispatcher {
    Q_OBJECT

protected:
    ProtocolDoubleCtrlDispatcher(double value, ProtocolDropItem* nextItem);

    double savedValue;
};

class ProtocolDoubleSpinBoxCtrlDispatcher : public ProtocolDoubleCtrlDispatcher {
    Q_OBJECT

public:
    // Keeps the spin box's value.
    ProtocolDoubleSpinBoxCtrlDispatcher(
        QDoubleSpinBox* boundSpinBox, ProtocolDropItem* nextItem = nullptr);
    void restoreSavedValue() override;

public slots:
    void onCtrlChanged(double value);

private:
    QPointer<QDoubleSpinBox> bound;
};

#endif

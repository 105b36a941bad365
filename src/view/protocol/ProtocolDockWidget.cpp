/*
 * Builds a dock with a voltage and a current protocol list, one property panel shared by both,
 * tool buttons, a run row with a timer, and digit shortcuts. A tool button calls the list that
 * getActiveProtocolList answers, which follows listModality as set by applyClampingModality.
 * Start, restart and stop drive the timer and emit signals without calling a list. The panel is
 * created before the lists and destroyed after them, because both are given a pointer to it.
 */
#include "view/protocol/ProtocolDockWidget.h"

#include "protocol/ProtocolDeviceInfo.h"
#include "view/TimerDisplay.h"
#include "view/protocol/CurrentProtocolList.h"
#include "view/protocol/ProtocolPropertyDialog.h"
#include "view/protocol/VoltageProtocolList.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTime>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace {

constexpr int ShortcutDigits = 10;

QPushButton* makeButton(const QString& icon, const QString& toolTip)
{
    auto* button = new QPushButton;
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(30, 30));
    button->setFixedSize(32, 32);
    button->setCheckable(false);
    button->setToolTip(toolTip);
    return button;
}

QWidget* expandingSpacer()
{
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return spacer;
}

// The protocol time range in milliseconds (prefix 4).
RangedMeasurement_t inMilliseconds(RangedMeasurement_t range)
{
    const int p = range.prefix;
    if (p > PrefixMilli) {
        // One prefix step is a factor of 1000: a maximum of 2 one step above milli becomes 2000,
        // and 500 one step below becomes 0.5.
        const double factor = std::pow(1000.0, p - PrefixMilli);
        range.min *= factor;
        range.max *= factor;
        range.step *= factor;
    } else if (p < PrefixMilli) {
        const double divisor = std::pow(1000.0, PrefixMilli - p);
        range.min /= divisor;
        range.max /= divisor;
        range.step /= divisor;
    }
    range.prefix = PrefixMilli;
    return range;
}

} // namespace

ProtocolDockWidget::ProtocolDockWidget(
    const ProtocolDeviceInfo* device, int clampingModality, QWidget* parent)
    : QDockWidget(nullptr)
    , device(device)
    , clampingModality(static_cast<ClampingModality_t>(clampingModality))
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(1);
    layout->setContentsMargins(1, 1, 1, 1);
    setWidget(content);
    setWindowTitle(QStringLiteral("Voltage Protocols"));
    // The dock filters its own events, so eventFilter sees a key press before the dock's normal
    // handling does.
    installEventFilter(this);

    RangedMeasurement_t stimulusRange;
    RangedMeasurement_t timeRange;
    if (device != nullptr) {
        // The stimulus range is a voltage in voltage clamp and a current in any other modality, in
        // both cases the one at index 0.
        if (clampingModality != VoltageClamp) {
            device->getCCCurrentRangeAt(0, stimulusRange);
        } else {
            device->getVCVoltageRangeAt(0, stimulusRange);
        }
        device->getProtocolTimeRange(timeRange);
    }
    propertyPanel = std::make_unique<ProtocolPropertyDialog>(
        device, inMilliseconds(timeRange), stimulusRange);
    voltageProtocolList
        = std::make_unique<VoltageProtocolList>(device, propertyPanel.get(), parent);
    currentProtocolList
        = std::make_unique<CurrentProtocolList>(device, propertyPanel.get(), parent);

    timerDisplay = std::make_unique<TimerDisplay>(nullptr, QStringLiteral("hh.mm.ss"));
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(voltageProtocolList.get());
    splitter->addWidget(currentProtocolList.get());
    // Needs both lists to exist, as it calls each of them.
    applyClampingModality();
    splitter->addWidget(propertyPanel.get());
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 3);

    // The tool buttons act on the visible list.
    using ListOperation = void (ProtocolList::*)();
    struct ToolButton {
        const char* icon;
        const char* toolTip;
        ListOperation operation;
    };
    // clang-format off
    const ToolButton toolButtons[] = {
        {":/imgs/add protocol.png",        "Create a new protocol",                &ProtocolList::onAddProtocol},
        {":/imgs/remove protocol.png",     "Delete the selected protocol",         &ProtocolList::onRemoveProtocol},
        {":/imgs/edit protocol.png",       "Edit the selected protocol",           &ProtocolList::onEditProtocol},
        {":/imgs/copy protocol.png",       "Make a copy of the selected protocol", &ProtocolList::onCopyProtocol},
        {":/imgs/protocols shortcuts.png", "Set protocols shortcuts",              &ProtocolList::onSetProtocolsShortCuts},
        {":/imgs/import protocol.png",     "Import protocols",                     &ProtocolList::onImportProtocols},
        {":/imgs/export protocol.png",     "Export protocols",                     &ProtocolList::onExportProtocols},
    };
    // clang-format on
    auto* toolGrid = new QGridLayout;
    toolGrid->setSpacing(0);
    toolGrid->setContentsMargins(1, 1, 1, 1);
    int column = 0;
    for (const ToolButton& entry : toolButtons) {
        QPushButton* button
            = makeButton(QString::fromLatin1(entry.icon), QString::fromLatin1(entry.toolTip));
        // Copied for the lambda, because the table is local to the constructor and gone by the
        // time of a click.
        const ListOperation operation = entry.operation;
        // The list is looked up at the click, so the button follows later changes of modality.
        connect(button, &QPushButton::clicked, this,
            [this, operation] { (getActiveProtocolList()->*operation)(); });
        toolGrid->addWidget(button, 0, column++);
        buttons.push_back(button);
    }
    // column is now one past the last button, 7 here; the expanding spacer takes up the spare
    // width and keeps the buttons at the left.
    toolGrid->addWidget(expandingSpacer(), 0, column);

    QPushButton* startButton = makeButton(
        QStringLiteral(":/imgs/start protocol.png"), QStringLiteral("Start the selected protocol"));
    QPushButton* restartButton = makeButton(QStringLiteral(":/imgs/start protocol.png"),
        QStringLiteral("Retart the selected protocol"));
    QPushButton* stopButton = makeButton(QStringLiteral(":/imgs/stop protocol.png"),
        QStringLiteral("Stop the protocol currently running"));
    connect(startButton, &QPushButton::clicked, this, [this] { onStartProtocol(true); });
    connect(restartButton, &QPushButton::clicked, this, [this] { onRestartProtocol(true); });
    connect(stopButton, &QPushButton::clicked, this, [this] { onStartProtocol(false); });
    buttons.push_back(startButton);
    buttons.push_back(restartButton);
    buttons.push_back(stopButton);
    auto* runRow = new QHBoxLayout;
    runRow->setSpacing(1);
    runRow->setContentsMargins(1, 1, 1, 1);
    runRow->addWidget(startButton);
    runRow->addWidget(restartButton);
    // Hidden, yet still connected and still an element of buttons.
    restartButton->hide();
    runRow->addWidget(stopButton);
    runRow->addWidget(expandingSpacer());
    runRow->addWidget(timerDisplay.get());

    layout->addLayout(toolGrid);
    layout->addLayout(runRow);
    layout->addWidget(splitter);

    // Window-wide digit shortcuts; they start the bound protocol through
    // the lists alone (no elapsed time, no start signal).
    QWidget* shortcutParent = parent != nullptr ? parent : this;
    for (int d = 0; d < ShortcutDigits; ++d) {
        // Qt numbers the digit keys consecutively, so d = 3 gives Ctrl+3. The parent, when there
        // is one, owns the shortcut.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_0 + d), shortcutParent);
        shortcut->setContext(Qt::WindowShortcut);
        // Both lists are told the digit, whatever the modality.
        connect(shortcut, &QShortcut::activated, this, [this, d] {
            voltageProtocolList->startShortcutProtocol(d);
            currentProtocolList->startShortcutProtocol(d);
        });
        // Stored as a QPointer, because the parent may delete the shortcut before the dock goes.
        shortcuts.emplace_back(shortcut);
    }
}

ProtocolDockWidget::~ProtocolDockWidget()
{
    // Each list stops its running protocol when active and merges itself
    // into the file of the last protocols: the voltage list first, so that
    // the current list adds its rows to what the voltage list wrote.
    voltageProtocolList.reset();
    currentProtocolList.reset();
    // Goes only now, since the lists were given a pointer to it.
    propertyPanel.reset();
    timerDisplay.reset();
    // Shortcuts owned by the parent would otherwise outlive the dock and keep their keys. For one
    // already deleted, data() is null and the delete does nothing.
    for (const QPointer<QShortcut>& shortcut : shortcuts) {
        delete shortcut.data();
    }
    shortcuts.clear();
}

ProtocolList* ProtocolDockWidget::getActiveProtocolList() const
{
    // Tests listModality rather than clampingModality, so a modality without a list of its own
    // keeps the former list active.
    if (listModality != VoltageClamp) {
        return currentProtocolList.get();
    }
    return voltageProtocolList.get();
}

std::vector<QShortcut*> ProtocolDockWidget::getShortcuts() const
{
    // The position in the result is the digit, 0 to 9. An element is null when its shortcut has
    // been deleted.
    std::vector<QShortcut*> result;
    for (const QPointer<QShortcut>& shortcut : shortcuts) {
        result.push_back(shortcut.data());
    }
    return result;
}

void ProtocolDockWidget::onSetClampingModality(ClampingModality_t modality)
{
    clampingModality = modality;
    applyClampingModality();
}

void ProtocolDockWidget::applyClampingModality()
{
    if (clampingModality == VoltageClamp) {
        setWindowTitle(QStringLiteral("Voltage Protocols"));
    } else if (clampingModality == CurrentClamp) {
        setWindowTitle(QStringLiteral("Current Protocols"));
    } else {
        // Any other modality leaves the title, the lists and listModality as they were, although
        // clampingModality already holds the new value.
        return;
    }
    // Set before the lists are called, so that getActiveProtocolList already answers the new list
    // if it is asked during those calls.
    listModality = clampingModality;
    voltageProtocolList->setActiveClampingModality(clampingModality);
    voltageProtocolList->acceptOpenPropertyPanel();
    currentProtocolList->setActiveClampingModality(clampingModality);
    currentProtocolList->acceptOpenPropertyPanel();
}

void ProtocolDockWidget::restartDisplay()
{
    timerDisplay->onStopTimer(false);
    // The zero time is spelled out because a default-constructed QTime is null, not midnight.
    timerDisplay->onStartTimer(true, QTime(0, 0, 0, 0));
}

void ProtocolDockWidget::onStartProtocol(bool flag)
{
    if (flag) {
        // The timer restarts before the signal, so a directly connected receiver runs with the
        // display already reset.
        restartDisplay();
        emit startProtocol();
    } else {
        timerDisplay->onStopTimer(false);
        emit stopProtocol();
    }
}

void ProtocolDockWidget::onRestartProtocol(bool flag)
{
    if (flag) {
        restartDisplay();
        emit restartProtocol();
    } else {
        // Stopping is the same as in onStartProtocol; the two slots differ only in the signal sent
        // for true.
        timerDisplay->onStopTimer(false);
        emit stopProtocol();
    }
}

bool ProtocolDockWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Key_Enter is the key of the numeric keypad. Shift prevents the start, while Ctrl and Alt
        // do not.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & Qt::ShiftModifier)) {
            restartDisplay();
            emit startProtocol();
        }
    }
    // The key press is not consumed by the start: it goes on to the base class, whose answer
    // decides whether normal handling follows.
    return QDockWidget::eventFilter(watched, event);
}

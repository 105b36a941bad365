/*
 * Keeps the rows of one clamping modality, their names and their digit bindings in step while
 * protocols are loaded, edited, dragged, imported and started. File records pass through
 * loadProtocolsFile, addProtocolRecord and addProtocolWidget to appendRow; while a resting file
 * loads, a flag diverts them into protocols held outside the list. On the way out getProtocols
 * reads the rows back, for saveLastProtocols and for export. Construction takes two steps, the
 * base constructor and then loadFiles, because loading calls the virtual factories. The shortcuts
 * dialog collects pending digits, which reach shortcutProtocols only through
 * onAcceptShortCutsDialog.
 */
#include "view/protocol/ProtocolList.h"

#include "protocol/ProtocolDeviceInfo.h"
#include "protocol/ProtocolFile.h"
#include "protocol/ProtocolSequences.h"
#include "ui/ErrorManager.h"
#include "ui/ErrorTexts.h"
#include "ui/ModalSeam.h"
#include "view/protocol/ExportProtocolDialog.h"
#include "view/protocol/ImportProtocolDialog.h"
#include "view/protocol/ProtocolPropertyDialog.h"
#include "view/protocol/ProtocolWidget.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <utility>

namespace {

// Digits run from 0 to 9. The length of shortcutProtocols, the entries of each shortcut combo and
// the range checks on a digit depend on this value.
constexpr int ShortcutDigits = 10;

// The hook lives inside a function so that it exists from the first call on, and setPause works
// before a list is built. It starts empty, which makes loadFiles sleep for real.
ProtocolList::Pause& pauseHook()
{
    static ProtocolList::Pause pause;
    return pause;
}

// Handed out by reference, so setNewProtocolCounter assigns through it and onAddProtocol
// increments it. It starts at 0, so the first name offered is "Protocol 0" unless the counter is
// set before.
unsigned int& newProtocolCounter()
{
    static unsigned int counter = 0;
    return counter;
}

QString defaultNewName()
{
    return QStringLiteral("Protocol %1").arg(newProtocolCounter());
}

// Makes entry index of a combo selectable or not (greyed).
void setComboEntryEnabled(QComboBox* combo, int index, bool enabled)
{
    // A combo keeps its entries in a QStandardItemModel unless it is given another model. With
    // another model the cast gives null and the call does nothing, as it does for an index out of
    // range.
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    if (model == nullptr || index < 0 || index >= model->rowCount()) {
        return;
    }
    if (QStandardItem* item = model->item(index)) {
        item->setEnabled(enabled);
    }
}

// The sequence of one modality, for the record type of that modality.
template <typename Record> std::vector<Record>& sequenceOf(YAML::Protocols& protocols);
// The general template has no body, so a record type without a specialization here fails to link
// instead of picking a wrong sequence.
template <> std::vector<YAML::VoltageProtocol>& sequenceOf(YAML::Protocols& protocols)
{
    return protocols.voltageProtocols;
}
template <> std::vector<YAML::CurrentProtocol>& sequenceOf(YAML::Protocols& protocols)
{
    return protocols.currentProtocols;
}

// This overload and the next differ only in the record type, which lets mergeSelection call one
// name for both modalities.
void overwriteOrAppend(YAML::Protocols& protocols, const YAML::VoltageProtocol& record, bool over)
{
    if (over) {
        YAML::overwriteVoltageProtocol(protocols, record);
    } else {
        YAML::appendVoltageProtocol(protocols, record);
    }
}

void overwriteOrAppend(YAML::Protocols& protocols, const YAML::CurrentProtocol& record, bool over)
{
    if (over) {
        YAML::overwriteCurrentProtocol(protocols, record);
    } else {
        YAML::appendCurrentProtocol(protocols, record);
    }
}

// Adds the chosen records of source to destination under their target
// names (the rows of the source sequence in display order).
template <typename Record>
void mergeSelection(YAML::Protocols& destination, YAML::Protocols& source,
    const std::vector<bool>& selected, const std::vector<bool>& overwrite,
    const std::vector<QString>& targetNames)
{
    // Row i of the dialog stands for records[i], so the vectors must keep the order of the source
    // sequence. Rows past the end of selected count as not chosen; overwrite and targetNames must
    // reach as far as the chosen rows.
    const std::vector<Record>& records = sequenceOf<Record>(source);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i >= selected.size() || !selected[i]) {
            continue;
        }
        // The new name goes on a copy, so the source records keep the names they were exported
        // with.
        Record copy = records[i];
        copy.name = targetNames[i].toStdString();
        overwriteOrAppend(destination, copy, overwrite[i]);
    }
}

} // namespace

// Static settings.

ProtocolList::Pause ProtocolList::setPause(Pause pause)
{
    return std::exchange(pauseHook(), std::move(pause));
}

unsigned int ProtocolList::getNewProtocolCounter()
{
    return newProtocolCounter();
}

void ProtocolList::setNewProtocolCounter(unsigned int value)
{
    newProtocolCounter() = value;
}

QString ProtocolList::protocolsFolder()
{
    // The folder ends with a slash because protocolFilePath appends the base name directly: "last"
    // becomes last.yaml inside it.
    return QDir::homePath() + QStringLiteral("/") + QStringLiteral("TAVU")
        + QStringLiteral("/Protocols/");
}

QString ProtocolList::protocolFilePath(const QString& baseName)
{
    return protocolsFolder() + baseName + QStringLiteral(".yaml");
}

// Construction and destruction.

ProtocolList::ProtocolList(const ProtocolDeviceInfo* device, ProtocolPropertyDialog* propertyPanel,
    QWidget* dialogParent, ClampingModality_t clampingModality)
    : QListWidget(nullptr)
    , device(device)
    , propertyPanel(propertyPanel)
    , dialogParent(dialogParent)
    , clampingModality(clampingModality)
{
    // No file is read in this constructor. Loading creates widgets through createGapfreeProtocol
    // and createEpisodicProtocol, which are pure virtual here and reach the derived class only
    // once its own constructor runs.
    setDragDropMode(QAbstractItemView::InternalMove);
    setIconSize(QSize(25, 25));
    connect(this, &QListWidget::itemDoubleClicked, this, &ProtocolList::onItemDoubleClicked);
    connect(model(), &QAbstractItemModel::rowsMoved, this, &ProtocolList::onRowsMoved);
    // The list filters its own events, so eventFilter sees a key press before QListWidget handles
    // it.
    installEventFilter(this);
    createActions();
    createShortcutsDialog();
}

bool ProtocolList::modalityOffered() const
{
    // Having no device, or a device that cannot report its modalities, counts as not offering this
    // one. loadFiles then returns early, and the destructor writes no file.
    if (device == nullptr) {
        return false;
    }
    std::vector<ClampingModality_t> modalities;
    if (device->getClampingModalities(modalities) != Success) {
        return false;
    }
    return std::find(modalities.begin(), modalities.end(), clampingModality) != modalities.end();
}

void ProtocolList::loadFiles(const QString& restingBaseName, ProtocolListError_t restingError)
{
    if (!modalityOffered()) {
        return;
    }
    // Set before the files are read, so a list whose files all fail to load still saves its rows
    // in the destructor.
    loaded = true;

    // The resting file: a missing file shows the code's own hint, a file
    // that does not load shows why.
    bool& loadingResting = clampingModality == VoltageClamp ? loadingLiquidJunctionFile
                                                            : loadingRestingPotentialFile;
    // While this flag is set, addProtocolWidget stores what it builds in a held protocol instead
    // of adding a row. It must be down again before the next file is read, or the rows of that
    // file would replace the held protocol one after another.
    loadingResting = true;
    QString error;
    bool missing = false;
    const bool restingLoaded
        = loadProtocolsFile(protocolFilePath(restingBaseName), &error, &missing);
    loadingResting = false;
    if (!restingLoaded) {
        if (!missing) {
            ErrorManager shown(ErrorTexts::protocolListErrorMessage(restingError), error);
        } else {
            ErrorManager shown(restingError);
        }
    }

    // The previous run, then the defaults. No file of the previous run is
    // the first run in this home folder (the lists write it when they go):
    // the defaults load without a word. A file that is there and does not
    // load is reported.
    error.clear();
    // The default file is read only when this one fails, so the rows of the two are never mixed. A
    // file that loads but holds no records for this modality leaves the list empty, without the
    // defaults.
    if (!loadProtocolsFile(protocolFilePath(QStringLiteral("last")), &error, &missing)) {
        if (!missing) {
            // The file stays as it is until the end of the run, when it is
            // kept under a backup name before anything is written.
            ErrorManager shown(
                ErrorTexts::protocolListErrorMessage(ProtocolListLastExecutedNotLoaded),
                error + QStringLiteral("\nLoading default protocols."));
        }
        error.clear();
        if (!loadProtocolsFile(protocolFilePath(QStringLiteral("default")), &error, &missing)) {
            if (!missing) {
                ErrorManager shown(
                    ErrorTexts::protocolListErrorMessage(ProtocolListDefaultNotLoaded), error);
            } else {
                ErrorManager shown(ProtocolListDefaultNotLoaded);
            }
        }
    }

    // The active modality starts as a value that matches no list, so this emits only if
    // setActiveClampingModality was called before loadFiles.
    if (activeClampingModality == clampingModality) {
        emit stopProtocolRequest();
    }
    // An installed hook receives the length in milliseconds and replaces the sleep; without one
    // the calling thread blocks for ConstructionPauseMs.
    if (pauseHook()) {
        pauseHook()(ConstructionPauseMs);
    } else {
        QThread::msleep(ConstructionPauseMs);
    }
}

ProtocolList::~ProtocolList()
{
    if (activeClampingModality == clampingModality) {
        emit stopProtocolRequest();
    }
    // Saving comes before the rows are deleted, because getProtocols reads the widgets themselves.
    if (loaded) {
        saveLastProtocols();
    }
    clearShortcutRows();
    std::vector<ProtocolWidget*> rows;
    // The pointers move to a local vector first, so the members no longer refer to widgets that
    // are being deleted. The deletion happens here, while the QListWidget base is still whole and
    // can take each item out of its view.
    rows.swap(protocols);
    protocolNames.clear();
    std::fill(shortcutProtocols.begin(), shortcutProtocols.end(), nullptr);
    for (ProtocolWidget* protocol : rows) {
        delete protocol;
    }
    liquidJunctionProtocol.reset();
    restingPotentialProtocol.reset();
}

void ProtocolList::saveLastProtocols()
{
    const QString path = protocolFilePath(QStringLiteral("last"));
    // Starts from what the file holds now, because the other modality's sequence in it has to
    // survive this save.
    YAML::Protocols stored;
    QString error;
    bool missing = false;
    if (!ProtocolFile::load(path, stored, &error, &missing) && !missing) {
        // The previous run's protocols are never lost: the file that does
        // not load (whatever stands in its place) is kept under a new backup
        // name first.
        QString backup;
        QString moveError;
        if (!ProtocolFile::moveAside(path, backup, &moveError)) {
            ErrorManager shown(QStringLiteral("The protocols of this run were not saved"),
                error + QStringLiteral("\n") + moveError);
            // Nothing is written when the unreadable file cannot be moved, since saving to the
            // same path would overwrite it.
            return;
        }
        ErrorManager shown(QStringLiteral("The file of the last protocols could not be read"),
            error + QStringLiteral("\nIt was kept as ") + QDir::toNativeSeparators(backup)
                + QStringLiteral("."));
    }

    YAML::Protocols mine = getProtocols();
    // Only this modality's sequence is replaced and the other goes back as it was read. Two lists
    // that save one after the other, in either order, therefore both end up in the file.
    if (clampingModality == VoltageClamp) {
        stored.voltageProtocols = std::move(mine.voltageProtocols);
    } else {
        stored.currentProtocols = std::move(mine.currentProtocols);
    }
    error.clear();
    if (!ProtocolFile::save(path, stored, &error)) {
        ErrorManager shown(QStringLiteral("The protocols of this run were not saved"), error);
    }
}

// Modality and rows.

void ProtocolList::setActiveClampingModality(ClampingModality_t m)
{
    activeClampingModality = m;
    setVisible(m == clampingModality);
}

// Gives null when there is no panel, when the panel shows nothing, or when its protocol is not one
// of these rows. Callers use the result to act on an open panel without touching the other list's
// protocol.
ProtocolWidget* ProtocolList::panelProtocolOfThisList() const
{
    if (propertyPanel == nullptr) {
        return nullptr;
    }
    QString shownName;
    if (!propertyPanel->getShownName(shownName)) {
        return nullptr;
    }
    // The panel may show a protocol of the other list with the same name:
    // only a protocol of this list counts.
    ProtocolWidget* shown = propertyPanel->getShownProtocol();
    // Compares pointers only, so the shown widget is not dereferenced before it is known to be a
    // row of this list.
    if (std::find(protocols.begin(), protocols.end(), shown) == protocols.end()) {
        return nullptr;
    }
    return shown;
}

void ProtocolList::acceptOpenPropertyPanel()
{
    if (ProtocolWidget* shown = panelProtocolOfThisList()) {
        shown->onAcceptPropertyDialog();
    }
}

void ProtocolList::startShortcutProtocol(int digit)
{
    if (activeClampingModality != clampingModality || digit < 0 || digit >= ShortcutDigits) {
        return;
    }
    ProtocolWidget* protocol = shortcutProtocols[static_cast<std::size_t>(digit)];
    if (protocol == nullptr) {
        return;
    }
    // The start works on the current item, so the bound protocol has to be selected first; the
    // selection stays on it afterwards.
    setCurrentItem(protocol);
    onStartProtocol(false);
}

ProtocolWidget* ProtocolList::getShortcutProtocol(int digit) const
{
    if (digit < 0 || digit >= ShortcutDigits) {
        return nullptr;
    }
    return shortcutProtocols[static_cast<std::size_t>(digit)];
}

// Compares with the name each widget reports, not with protocolNames, and gives the first match in
// row order or null.
ProtocolWidget* ProtocolList::findProtocol(const QString& name) const
{
    for (ProtocolWidget* protocol : protocols) {
        if (protocol->getName() == name) {
            return protocol;
        }
    }
    return nullptr;
}

// Deletes the widget even when it is not among the rows, so it must not be one of the two resting
// protocols, which their unique_ptr members own. The caller's pointer is invalid afterwards.
void ProtocolList::removeProtocol(ProtocolWidget* p, const QString& name)
{
    if (p == nullptr) {
        return;
    }
    // The digit is released before the delete, or startShortcutProtocol would select a widget that
    // no longer exists. A protocol added afterwards can take the digit over.
    for (ProtocolWidget*& entry : shortcutProtocols) {
        if (entry == p) {
            entry = nullptr;
        }
    }
    const auto it = std::find(protocols.begin(), protocols.end(), p);
    if (it != protocols.end()) {
        // The position is taken before the erase, which invalidates the iterator, and it then
        // locates the matching entry in protocolNames.
        const int index = static_cast<int>(it - protocols.begin());
        protocols.erase(it);
        // The entry parallel to the protocol: the first of its name.
        if (index < protocolNames.size() && protocolNames.at(index) == name) {
            protocolNames.removeAt(index);
        } else {
            protocolNames.removeOne(name);
        }
    }
    // Deleting the item takes its row out of the view.
    delete p;
}

// The view, protocols and protocolNames each grow at the end here, which keeps index i the same
// protocol in all three. Adding a widget in any other way would break that pairing.
void ProtocolList::appendRow(ProtocolWidget* protocol, const QString& name)
{
    addItem(protocol);
    protocols.push_back(protocol);
    protocolNames.append(name);
    connect(protocol, &ProtocolWidget::nameChanged, this, &ProtocolList::onProtocolNameChanged);
}

// A record whose name is already in the list replaces that row, and the new row goes to the end.
// With rows A, B, C, a record named A leaves B, C, A. Within one file the last record of a name
// wins.
void ProtocolList::addProtocolRecord(const YAML::ProtocolFields& record)
{
    const bool loadingResting = loadingLiquidJunctionFile || loadingRestingPotentialFile;
    const QString name = loadingResting ? QString() : QString::fromStdString(record.name);
    // A held resting protocol never clashes with a row.
    if (!loadingResting && protocolNames.contains(name)) {
        removeProtocol(findProtocol(name), name);
    }
    addProtocolWidget(record, name);
}

void ProtocolList::addProtocolWidget(const YAML::ProtocolFields& record, const QString& name)
{
    // A nonzero operation mode selects the episodic factory and zero the gap-free one. A factory
    // that returns null drops the record without a message.
    ProtocolWidget* protocol
        = record.operationMode != 0 ? createEpisodicProtocol(name) : createGapfreeProtocol(name);
    if (protocol == nullptr) {
        return;
    }
    // Filled in before the widget is held or listed, so what joins the list already carries the
    // record's values.
    protocol->setProtocol(record);

    // Held protocols return before appendRow: they get no row, no name entry and no digit, and
    // getProtocols leaves them out. If a resting file has several records, each reset deletes the
    // one before and the last stays.
    if (loadingLiquidJunctionFile) {
        liquidJunctionProtocol.reset(protocol);
        return;
    }
    if (loadingRestingPotentialFile) {
        restingPotentialProtocol.reset(protocol);
        return;
    }

    appendRow(protocol, name);
    const int digit = record.shortcutIndex;
    // The first protocol to claim a digit keeps it. If two records both ask for 3, the earlier row
    // is bound and the later one gets no entry in shortcutProtocols; an index of -1 asks for none.
    if (digit >= 0 && digit < ShortcutDigits
        && shortcutProtocols[static_cast<std::size_t>(digit)] == nullptr) {
        shortcutProtocols[static_cast<std::size_t>(digit)] = protocol;
        protocol->setShortcutIndex(digit);
    }
}

bool ProtocolList::loadProtocolsFile(const QString& path, QString* error, bool* missing)
{
    // The whole file decodes before any row is added.
    YAML::Protocols file;
    if (!ProtocolFile::load(path, file, error, missing)) {
        return false;
    }
    // A file can carry both sequences; the one that is not of this list's modality is ignored
    // without an error.
    if (clampingModality == VoltageClamp) {
        for (const YAML::VoltageProtocol& record : file.voltageProtocols) {
            addProtocolRecord(record);
        }
    } else {
        for (const YAML::CurrentProtocol& record : file.currentProtocols) {
            addProtocolRecord(record);
        }
    }
    return true;
}

YAML::Protocols ProtocolList::getProtocols() const
{
    // Each record is created in place at the end of its sequence and then filled from the widget,
    // so the records come out in row order, including any reordering by drag.
    YAML::Protocols result;
    for (const ProtocolWidget* protocol : protocols) {
        // The row's name is the protocol's name (a rename through the
        // property panel changes it).
        if (clampingModality == VoltageClamp) {
            result.voltageProtocols.emplace_back();
            protocol->getProtocol(result.voltageProtocols.back());
            result.voltageProtocols.back().name = protocol->getName().toStdString();
        } else {
            result.currentProtocols.emplace_back();
            protocol->getProtocol(result.currentProtocols.back());
            result.currentProtocols.back().name = protocol->getName().toStdString();
        }
    }
    return result;
}

// Start and stop.

void ProtocolList::onStartProtocol(bool /*recordFlag*/)
{
    onStartProtocol();
}

// The requests go out in a fixed order: current range, voltage range, the stimulus extent,
// sampling rate, and the start last, so the settings have been asked for before the protocol is
// requested.
void ProtocolList::onStartProtocol()
{
    if (activeClampingModality != clampingModality) {
        return;
    }
    auto* protocol = dynamic_cast<ProtocolWidget*>(currentItem());
    if (protocol == nullptr) {
        ErrorManager shown(ProtocolListNoProtocolSelected);
        return;
    }
    // A protocol the manager will refuse changes nothing on the device:
    // the ranges and the rate are asked for only when it can start.
    if (protocol->getComputedStatus() == ProtocolStarted && !protocol->isInhibited()) {
        // A negative index means the protocol asks for no particular range, and no request is
        // sent; the voltage range and the sampling rate below follow the same rule.
        const int current = protocol->getCurrentRangeIdx();
        if (current >= 0) {
            emit requestCurrentRange(current);
        }
        const int voltage = protocol->getVoltageRangeIdx();
        if (voltage >= 0) {
            emit requestVoltageRange(voltage);
        }
        emit protocolAppliedRange(protocol->getStimulusExtent());
        const int rate = protocol->getSamplingRateIdx();
        if (rate >= 0) {
            emit requestSamplingRate(rate);
        }
    }
    // Sent even when the status check above failed. The ranges and the rate are then left alone,
    // and a refusal can be reported through onProtocolRequestOutcome.
    emit startProtocolRequest(protocol);
}

void ProtocolList::onStopProtocol()
{
    if (activeClampingModality == clampingModality) {
        emit stopProtocolRequest();
    }
}

// A successful start is silent; any other status is passed to ErrorManager.
void ProtocolList::onProtocolRequestOutcome(ProtocolApplicationStatus_t status)
{
    if (status != ProtocolStarted) {
        ErrorManager shown(status);
    }
}

// The value is kept in the list as well as handed to each present row.
void ProtocolList::onHoldingDeltaChanged(Measurement_t newHoldingDelta)
{
    holdingDelta = newHoldingDelta;
    for (ProtocolWidget* protocol : protocols) {
        protocol->setHoldingDelta(holdingDelta);
    }
}

// Editing.

void ProtocolList::createActions()
{
    // The actions have the list as their parent, so they live as long as it does and can be shared
    // by each context menu and by getContextMenuActions.
    startAction = new QAction(
        QIcon(QStringLiteral(":/imgs/start protocol.png")), QStringLiteral("Start protocol"), this);
    connect(startAction, &QAction::triggered, this, [this] { onStartProtocol(false); });
    copyAction = new QAction(
        QIcon(QStringLiteral(":/imgs/copy protocol.png")), QStringLiteral("Copy protocol"), this);
    connect(copyAction, &QAction::triggered, this, [this] { onCopyProtocol(); });
    editAction = new QAction(
        QIcon(QStringLiteral(":/imgs/edit protocol.png")), QStringLiteral("Edit protocol"), this);
    connect(editAction, &QAction::triggered, this, [this] { onEditProtocol(); });
    editParametersAction = new QAction(QIcon(QStringLiteral(":/imgs/edit parameters.png")),
        QStringLiteral("Edit parameters"), this);
    // Takes the same path as a double click. With no row selected currentItem is null, and the
    // handler returns without a message.
    connect(editParametersAction, &QAction::triggered, this,
        [this] { onItemDoubleClicked(currentItem()); });
    removeAction = new QAction(QIcon(QStringLiteral(":/imgs/remove protocol.png")),
        QStringLiteral("Remove protocol"), this);
    connect(removeAction, &QAction::triggered, this, [this] { onRemoveProtocol(); });
}

QList<QAction*> ProtocolList::getContextMenuActions() const
{
    return {startAction, copyAction, editAction, editParametersAction, removeAction};
}

void ProtocolList::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu exists only for this call, and exec blocks until it closes. Adding an existing
    // action does not pass ownership, so the actions outlive the menu.
    QMenu menu(this);
    menu.addAction(startAction);
    menu.addSeparator();
    menu.addAction(copyAction);
    menu.addAction(editAction);
    menu.addAction(editParametersAction);
    menu.addAction(removeAction);
    menu.exec(event->globalPos());
}

bool ProtocolList::eventFilter(QObject* watched, QEvent* event)
{
    // The removal runs first and the event still goes on to QListWidget, so the key is not
    // swallowed here.
    if (watched == this && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        onRemoveProtocol();
    }
    return QListWidget::eventFilter(watched, event);
}

void ProtocolList::onAddProtocol()
{
    // The name is settled before the protocol exists, and the row is added before the editor
    // opens, so a cancelled editor has to undo the row.
    const QString offered = defaultNewName();
    QDialog dialog;
    dialog.setWindowFlags(Qt::WindowTitleHint);
    dialog.setWindowTitle(QStringLiteral("New Protocol"));
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Protocol name:")));
    auto* nameEdit = new QLineEdit(offered);
    nameEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    nameRow->addWidget(nameEdit);
    layout->addLayout(nameRow);
    auto* buttonRow = new QHBoxLayout;
    auto* okButton = new QPushButton(QStringLiteral("OK"));
    okButton->setDefault(true);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"));
    buttonRow->addWidget(okButton);
    buttonRow->addWidget(cancelButton);
    layout->addLayout(buttonRow);
    connect(okButton, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);

    if (ModalSeam::exec(dialog) != QDialog::Accepted) {
        return;
    }
    // The line edit belongs to the dialog, which lives until this function returns, so its text
    // can still be read after the dialog has closed.
    const QString name = nameEdit->text();
    if (name.isEmpty()) {
        return;
    }
    if (protocolNames.contains(name)) {
        ErrorManager shown(ProtocolListCreationFailed);
        return;
    }
    ProtocolWidget* protocol = createGapfreeProtocol(name);
    if (protocol == nullptr) {
        return;
    }
    appendRow(protocol, name);
    // The counter moves on only when the offered name was used. With the counter at 4, accepting
    // "Protocol 4" makes the next offer "Protocol 5", while typing another name leaves the offer
    // at "Protocol 4".
    if (name == defaultNewName()) {
        ++newProtocolCounter();
    }
    if (protocol->openEditor() == QDialog::Rejected) {
        removeProtocol(protocol, name);
    }
}

void ProtocolList::onCopyProtocol()
{
    auto* protocol = dynamic_cast<ProtocolWidget*>(currentItem());
    if (protocol == nullptr) {
        ErrorManager shown(ProtocolListNoProtocolSelected);
        return;
    }
    const QString base = QStringLiteral("Copy of ") + protocol->getName();
    QString candidate = base;
    // Numbers are appended until a name is free: copying A three times gives "Copy of A", "Copy of
    // A1" and "Copy of A2". The free name matters, because addProtocolRecord would replace a row
    // of the same name.
    for (unsigned int n = 1; protocolNames.contains(candidate); ++n) {
        candidate = base + QString::number(n);
    }
    YAML::ProtocolFields record;
    protocol->getProtocol(record);
    record.name = candidate.toStdString();
    // A digit belongs to one protocol at most, so the copy starts without one and the original
    // keeps its own.
    record.shortcutIndex = -1;
    addProtocolRecord(record);
}

void ProtocolList::onEditProtocol()
{
    auto* protocol = dynamic_cast<ProtocolWidget*>(currentItem());
    if (protocol == nullptr) {
        ErrorManager shown(ProtocolListNoProtocolSelected);
        return;
    }
    if (propertyPanel != nullptr && protocol->isPropertyPanelOpen()) {
        QMessageBox box;
        box.setText(
            QStringLiteral("Before editing a protocol you\nneed to close its property panel"));
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        ModalSeam::exec(box);
        return;
    }
    // Taken before the editor opens, since a cancelled edit is undone by rebuilding the protocol
    // from this record. The name is set from the widget, as in getProtocols.
    YAML::ProtocolFields snapshot;
    protocol->getProtocol(snapshot);
    const QString name = protocol->getName();
    snapshot.name = name.toStdString();
    if (protocol->openEditor() == QDialog::Accepted) {
        return;
    }
    // Cancelled: the protocol comes back as it was, as the last row, with
    // its digit (the removal freed it).
    removeProtocol(protocol, name);
    addProtocolRecord(snapshot);
}

void ProtocolList::onRemoveProtocol()
{
    auto* protocol = dynamic_cast<ProtocolWidget*>(currentItem());
    if (protocol == nullptr) {
        ErrorManager shown(ProtocolListNoProtocolSelected);
        return;
    }
    // The panel is dismissed while the protocol still exists; after the removal it would refer to
    // a deleted widget.
    if (protocol->isPropertyPanelOpen()) {
        protocol->onRejectPropertyDialog();
    }
    removeProtocol(protocol, protocol->getName());
}

void ProtocolList::onItemDoubleClicked(QListWidgetItem* item)
{
    auto* clicked = dynamic_cast<ProtocolWidget*>(item);
    if (clicked == nullptr) {
        return;
    }
    // The panel is shared, so a protocol of this list that is open in it is asked to close first.
    // A result of 2 stops here and leaves the panel as it is.
    if (ProtocolWidget* open = panelProtocolOfThisList()) {
        if (open->closePropertyPanel() == 2) {
            return;
        }
    }
    // The panel receives the names taken by the other rows. The protocol's own name is left out,
    // so keeping it does not count as a clash.
    QStringList names = protocolNames;
    names.removeOne(clicked->getName());
    clicked->openPropertyPanel(names);
}

void ProtocolList::onProtocolNameChanged(QString oldName, QString newName)
{
    // The name is replaced at its position, which keeps protocolNames parallel to the rows. An old
    // name that is not in the list changes nothing.
    const int index = protocolNames.indexOf(oldName);
    if (index >= 0) {
        protocolNames[index] = newName;
    }
}

void ProtocolList::onRowsMoved(const QModelIndex& /*parent*/, int /*start*/, int /*end*/,
    const QModelIndex& /*destination*/, int /*row*/)
{
    // The entries follow the rows as the view now shows them; digits stay
    // with their protocols.
    std::map<const ProtocolWidget*, QString> names;
    // Each name is tied to its widget while the two old sequences still match by index. After A,
    // B, C is dragged to B, C, A, walking the view rebuilds both sequences as B, C, A.
    for (std::size_t i = 0; i < protocols.size(); ++i) {
        names[protocols[i]] = protocolNames.value(static_cast<int>(i));
    }
    std::vector<ProtocolWidget*> reordered;
    QStringList reorderedNames;
    for (int row = 0; row < count(); ++row) {
        auto* protocol = dynamic_cast<ProtocolWidget*>(item(row));
        const auto found = names.find(protocol);
        if (found == names.end()) {
            continue;
        }
        reordered.push_back(protocol);
        reorderedNames.append(found->second);
    }
    // The new order is taken over only when each known protocol was found in the view. Otherwise
    // both sequences keep the old order, so no protocol drops out of them.
    if (reordered.size() == protocols.size()) {
        protocols = std::move(reordered);
        protocolNames = std::move(reorderedNames);
    }
}

// The shortcuts dialog.

void ProtocolList::createShortcutsDialog()
{
    shortcutsDialog = std::make_unique<QDialog>();
    shortcutsDialog->setWindowFlags(Qt::WindowTitleHint);
    shortcutsDialog->setWindowTitle(QStringLiteral("Protocols shortcuts"));
    // While it is open the rows of the list cannot change under it.
    shortcutsDialog->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(shortcutsDialog.get());
    layout->addWidget(new QLabel(
        QStringLiteral("Set shortcuts to run or record protocols.\n\nEach protocol can be assigned "
                       "a digit d from 0 to 9.\nCTRL+d will run the protocol.")));
    shortcutsGrid = new QGridLayout;
    layout->addLayout(shortcutsGrid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ProtocolList::onAcceptShortCutsDialog);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProtocolList::onRejectShortCutsDialog);
    // Sized here, in the constructor, because addProtocolWidget indexes it by digit as soon as
    // loadFiles runs. Null marks a free digit.
    shortcutProtocols.assign(ShortcutDigits, nullptr);
}

void ProtocolList::onSetProtocolsShortCuts()
{
    buildShortcutRows();
    shortcutsDialog->show();
}

void ProtocolList::buildShortcutRows()
{
    // Rows left by a dialog closed without Ok or Cancel go first.
    clearShortcutRows();
    // One pending digit per row, with -1 for none. The user's choices collect here, and
    // shortcutProtocols stays untouched until Ok.
    pendingShortcuts.assign(protocols.size(), -1);
    for (std::size_t i = 0; i < protocols.size(); ++i) {
        ProtocolWidget* protocol = protocols[i];
        const int row = static_cast<int>(i);
        auto* label = new QLabel(protocol->getName());
        shortcutsGrid->addWidget(label, row, 0);
        auto* combo = new QComboBox;
        combo->addItem(QStringLiteral("None"));
        for (int d = 0; d < ShortcutDigits; ++d) {
            // Entry 0 is "None", so digit d sits at entry d + 1: a protocol bound to 3 shows entry
            // 4 and has 3 pending. Digits held by other protocols are greyed in this row.
            combo->addItem(QString::number(d));
            const ProtocolWidget* holder = shortcutProtocols[static_cast<std::size_t>(d)];
            if (holder == protocol) {
                combo->setCurrentIndex(d + 1);
                pendingShortcuts[i] = d;
            } else if (holder != nullptr) {
                setComboEntryEnabled(combo, d + 1, false);
            }
        }
        shortcutsGrid->addWidget(combo, row, 1);
        shortcutLabels.push_back(label);
        shortcutComboBoxes.push_back(combo);
        shortcutRowProtocols.emplace_back(protocol);
    }
    // Only now: building selects nothing through the handler.
    for (std::size_t i = 0; i < shortcutComboBoxes.size(); ++i) {
        const int row = static_cast<int>(i);
        connect(shortcutComboBoxes[i], QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, row](int index) { onShortcutSelected(row, index); });
    }
}

void ProtocolList::onShortcutSelected(int row, int comboIndex)
{
    if (row < 0 || row >= static_cast<int>(pendingShortcuts.size())) {
        return;
    }
    // Moving a row from digit 2 to digit 5 arrives as entry 6 with 2 as the previous digit. The
    // other rows get entry 3 back and lose entry 6, and 5 becomes pending. Choosing "None" arrives
    // as 0, greys nothing and stores -1.
    const int previous = pendingShortcuts[static_cast<std::size_t>(row)];
    for (std::size_t j = 0; j < shortcutComboBoxes.size(); ++j) {
        if (static_cast<int>(j) == row) {
            continue;
        }
        if (previous >= 0) {
            setComboEntryEnabled(shortcutComboBoxes[j], previous + 1, true);
        }
        if (comboIndex != 0) {
            setComboEntryEnabled(shortcutComboBoxes[j], comboIndex, false);
        }
    }
    pendingShortcuts[static_cast<std::size_t>(row)] = comboIndex - 1;
}

void ProtocolList::onAcceptShortCutsDialog()
{
    // The bindings are rebuilt from nothing, so two protocols can swap digits in one visit to the
    // dialog.
    std::fill(shortcutProtocols.begin(), shortcutProtocols.end(), nullptr);
    // Each row applies only to the protocol it was built for, and a digit
    // goes to the first row that chose it.
    std::vector<ProtocolWidget*> bound;
    for (std::size_t i = 0; i < shortcutRowProtocols.size(); ++i) {
        // The guarded pointer turns null if the widget was deleted while the dialog was open, and
        // the search confirms that it is still a row of this list.
        ProtocolWidget* protocol = shortcutRowProtocols[i].data();
        if (protocol == nullptr
            || std::find(protocols.begin(), protocols.end(), protocol) == protocols.end()) {
            continue;
        }
        const int digit = i < pendingShortcuts.size() ? pendingShortcuts[i] : -1;
        if (shortcutComboBoxes[i]->currentIndex() != 0 && digit >= 0 && digit < ShortcutDigits
            && shortcutProtocols[static_cast<std::size_t>(digit)] == nullptr) {
            shortcutProtocols[static_cast<std::size_t>(digit)] = protocol;
            protocol->setShortcutIndex(digit);
            bound.push_back(protocol);
        }
    }
    // Rows that received no digit are told so, or a widget would keep reporting the digit it had
    // before the dialog.
    for (ProtocolWidget* protocol : protocols) {
        if (std::find(bound.begin(), bound.end(), protocol) == bound.end()) {
            protocol->setShortcutIndex(-1);
        }
    }
    clearShortcutRows();
    shortcutsDialog->accept();
}

void ProtocolList::onRejectShortCutsDialog()
{
    clearShortcutRows();
    shortcutsDialog->reject();
}

void ProtocolList::clearShortcutRows()
{
    // The labels and combos are deleted before the vectors are cleared, and deleting a combo also
    // drops its connection to onShortcutSelected. pendingShortcuts is left alone, because
    // buildShortcutRows assigns it afresh.
    for (QLabel* label : shortcutLabels) {
        delete label;
    }
    for (QComboBox* combo : shortcutComboBoxes) {
        delete combo;
    }
    shortcutLabels.clear();
    shortcutComboBoxes.clear();
    shortcutRowProtocols.clear();
}

// Import and export.

void ProtocolList::onExportProtocols()
{
    // An open panel is asked to close before the rows are read; a result of 2 cancels the export
    // with nothing written.
    if (ProtocolWidget* open = panelProtocolOfThisList()) {
        if (open->closePropertyPanel() == 2) {
            return;
        }
    }
    ExportProtocolDialog dialog(protocolNames, static_cast<int>(clampingModality), dialogParent);
    if (ModalSeam::exec(dialog) != QDialog::Accepted) {
        return;
    }
    QString path;
    std::vector<bool> selected;
    std::vector<bool> overwrite;
    std::vector<QString> targetNames;
    dialog.getSelection(path, selected, overwrite, targetNames);
    if (path.isEmpty()) {
        return;
    }
    const QString notExported = QStringLiteral("The protocols were not exported");

    // The records as the file format stores them.
    YAML::Protocols source;
    // Formatting and parsing may report a failure through problem or throw. Both ways end in the
    // same message, before the target file is touched.
    std::string problem;
    bool encoded = false;
    try {
        encoded = ProtocolFile::parse(ProtocolFile::format(getProtocols()), source, &problem);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (!encoded) {
        ErrorManager shown(notExported, QString::fromStdString(problem));
        return;
    }

    YAML::Protocols destination;
    // An existing file is read first so that records not chosen here, including those of the other
    // modality, are written back with it. A path where nothing exists starts from empty sequences.
    if (QFileInfo::exists(path)) {
        QString error;
        if (!ProtocolFile::load(path, destination, &error)) {
            ErrorManager shown(
                notExported, error + QStringLiteral("\nThe file was left as it was."));
            return;
        }
    }
    if (clampingModality == VoltageClamp) {
        mergeSelection<YAML::VoltageProtocol>(
            destination, source, selected, overwrite, targetNames);
    } else {
        mergeSelection<YAML::CurrentProtocol>(
            destination, source, selected, overwrite, targetNames);
    }
    QString error;
    if (!ProtocolFile::save(path, destination, &error)) {
        ErrorManager shown(notExported, error);
    }
}

void ProtocolList::onImportProtocols()
{
    // Importing can delete rows that are to be overwritten, so the panel is asked to close before
    // the dialog opens; a result of 2 cancels the import.
    if (ProtocolWidget* open = panelProtocolOfThisList()) {
        if (open->closePropertyPanel() == 2) {
            return;
        }
    }
    ImportProtocolDialog dialog(protocolNames, static_cast<int>(clampingModality), dialogParent);
    if (ModalSeam::exec(dialog) == QDialog::Accepted) {
        importProtocols(dialog);
    }
}

void ProtocolList::importProtocols(ImportProtocolDialog& dialog)
{
    QString path;
    std::vector<bool> selected;
    std::vector<bool> overwrite;
    std::vector<QString> targetNames;
    dialog.getSelection(path, selected, overwrite, targetNames);
    if (path.isEmpty() || !path.endsWith(QStringLiteral(".yaml"))) {
        return;
    }
    // The records decoded when the file was chosen, one per dialog row.
    const std::vector<YAML::ProtocolFields>& records = dialog.getRecords();
    const std::vector<QString>& rowNames = dialog.getRowNames();
    // Rows and records are matched by index, and the loop ends at the shorter of the two.
    for (std::size_t i = 0; i < selected.size() && i < records.size(); ++i) {
        // A record is taken only if its name still equals the name shown in its dialog row, so a
        // row cannot bring in a different record.
        if (!selected[i] || i >= rowNames.size()
            || QString::fromStdString(records[i].name) != rowNames[i]) {
            continue;
        }
        const QString& target = targetNames[i];
        if (overwrite[i]) {
            // The old row goes first, which also frees its digit. An imported record that asks for
            // the same digit can then take it.
            if (ProtocolWidget* old = findProtocol(target)) {
                removeProtocol(old, target);
            }
        }
        // Calls addProtocolWidget directly because the row takes the target name, while
        // addProtocolRecord would use the name stored in the record. The new row goes to the end,
        // also when it replaces an old one.
        addProtocolWidget(records[i], target);
    }
}

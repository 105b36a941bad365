#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLLIST_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLLIST_H

// The stored protocols of one clamping modality, one ProtocolWidget per row
// (the widget is its own list item). The list loads its rows from the
// protocol files of the user's protocols folder when it is built and merges
// them into the file of the previous run ("last") when it is destroyed; it
// turns the selected row into a start request after asking for the
// protocol's ranges and sampling rate; and it offers the editing operations
// (add, copy, edit, remove, rename, reorder, digit shortcuts) and the import
// and export of protocols files.
//
// Only the list of the active modality (set by the dock) acts on a start, a
// stop or a digit shortcut. The list holds no device: its reads go through
// ProtocolDeviceInfo, and a stop of the device's protocol leaves as the
// signal stopProtocolRequest, which the application connects directly.
//
// Invariants: protocols and protocolNames follow the visible rows; names are
// unique within a list; a digit belongs to at most one protocol. GUI thread
// only.

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"
#include "protocol/ProtocolApplicationStatus.h"
#include "protocol/ProtocolRecords.h"
#include "ui/ProtocolListError.h"

#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class ImportProtocolDialog;
class ProtocolDeviceInfo;
class ProtocolPropertyDialog;
class ProtocolWidget;
class QAction;
class QComboBox;
class QDialog;
class QGridLayout;
class QLabel;

class ProtocolList : public QListWidget {
    Q_OBJECT

public:
    // The pause after the loads at construction. Tests install their own
    // (answers the pause it replaces; an empty one restores the real sleep).
    using Pause = std::function<void(int milliseconds)>;
    static Pause setPause(Pause pause);
    static constexpr int ConstructionPauseMs = 100;

    // The number in the name "New Protocol" offers; one counter for the
    // whole run, shared by both lists.
    static unsigned int getNewProtocolCounter();
    static void setNewProtocolCounter(unsigned int value);

    ~ProtocolList() override;

    virtual ProtocolWidget* createGapfreeProtocol(QString name) = 0;
    virtual ProtocolWidget* createEpisodicProtocol(QString name) = 0;

    // The list shows itself exactly when m is its own modality.
    void setActiveClampingModality(ClampingModality_t m);
    ClampingModality_t getActiveClampingModality() const { return activeClampingModality; }
    ClampingModality_t getClampingModality() const { return clampingModality; }
    // Accepts a property panel open on one of this list's protocols.
    void acceptOpenPropertyPanel();
    // Ctrl+digit: starts the protocol bound to the digit, when this list is
    // the active one.
    void startShortcutProtocol(int digit);
    ProtocolWidget* findProtocol(const QString& name) const;
    void removeProtocol(ProtocolWidget* p, const QString& name);
    void addProtocolRecord(const YAML::ProtocolFields& record);
    void addProtocolWidget(const YAML::ProtocolFields& record, const QString& name);
    // Adds the rows of the file's sequence of this modality; false, with
    // the list unchanged, when the file is missing or does not load (the
    // reason then in *error, and *missing tells whether nothing exists at
    // the path).
    bool loadProtocolsFile(const QString& path, QString* error = nullptr, bool* missing = nullptr);
    // This list's rows as the sequence of its modality; the other is empty.
    YAML::Protocols getProtocols() const;

    // Accessors for the dock and for tests.
    const std::vector<ProtocolWidget*>& getProtocolWidgets() const { return protocols; }
    const QStringList& getProtocolNames() const { return protocolNames; }
    ProtocolWidget* getShortcutProtocol(int digit) const;
    ProtocolWidget* getLiquidJunctionProtocol() const { return liquidJunctionProtocol.get(); }
    ProtocolWidget* getRestingPotentialProtocol() const { return restingPotentialProtocol.get(); }
    QDialog* getShortcutsDialog() const { return shortcutsDialog.get(); }
    const std::vector<QComboBox*>& getShortcutComboBoxes() const { return shortcutComboBoxes; }
    QList<QAction*> getContextMenuActions() const;

    // The protocols folder and the path of a protocol file's base name.
    static QString protocolsFolder();
    static QString protocolFilePath(const QString& baseName);

signals:
    void startProtocolRequest(ProtocolWidget* protocol);
    void protocolStarted(uint, ProtocolWidget*);
    void currentApplied();
    void increaseProtocolId();
    void requestCurrentRange(int);
    void requestVoltageRange(int);
    void protocolAppliedRange(RangedMeasurement_t);
    void requestSamplingRate(int);
    // Asks for the device's protocol to stop (where the list stops it).
    void stopProtocolRequest();

public slots:
    void onStartProtocol(bool recordFlag);
    void onStartProtocol();
    void onStopProtocol();
    void onProtocolRequestOutcome(ProtocolApplicationStatus_t status);
    void onHoldingDeltaChanged(Measurement_t newHoldingDelta);

    void onAddProtocol();
    void onRemoveProtocol();
    void onEditProtocol();
    void onCopyProtocol();
    void onSetProtocolsShortCuts();
    void onItemDoubleClicked(QListWidgetItem* item);
    void onProtocolNameChanged(QString oldName, QString newName);
    void onExportProtocols();
    void onImportProtocols();

protected slots:
    void onAcceptShortCutsDialog();
    void onRejectShortCutsDialog();

protected:
    // The ProtocolList part of the construction; the modality part calls
    // loadFiles once the list knows its modality.
    ProtocolList(const ProtocolDeviceInfo* device, ProtocolPropertyDialog* propertyPanel,
        QWidget* dialogParent, ClampingModality_t clampingModality);
    // restingBaseName: "vhold0" or "ihold0"; restingError the box shown when
    // it does not load.
    void loadFiles(const QString& restingBaseName, ProtocolListError_t restingError);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    const ProtocolDeviceInfo* device;
    ProtocolPropertyDialog* propertyPanel;
    QWidget* dialogParent;

private:
    // Whether the device offers this list's modality.
    bool modalityOffered() const;
    // The protocol the shared panel is open on when it belongs to this list.
    ProtocolWidget* panelProtocolOfThisList() const;
    void onRowsMoved(
        const QModelIndex& parent, int start, int end, const QModelIndex& destination, int row);
    void onShortcutSelected(int row, int comboIndex);
    void buildShortcutRows();
    void clearShortcutRows();
    void createActions();
    void createShortcutsDialog();
    void importProtocols(ImportProtocolDialog& dialog);
    // Merges this list's rows into last.yaml (see the destructor).
    void saveLastProtocols();
    // Appends an existing protocol as the last row.
    void appendRow(ProtocolWidget* protocol, const QString& name);

    // One per row, in display order. The list widget owns its items;
    // removeProtocol and the destructor delete them.
    std::vector<ProtocolWidget*> protocols;
    QStringList protocolNames;
    std::unique_ptr<QDialog> shortcutsDialog;
    std::vector<ProtocolWidget*> shortcutProtocols;
    std::vector<int> pendingShortcuts;
    ClampingModality_t clampingModality;
    // Matches no list until the dock sets it, so building sends no stop.
    ClampingModality_t activeClampingModality = ClampingModalitiesNum;
    std::unique_ptr<ProtocolWidget> liquidJunctionProtocol;
    std::unique_ptr<ProtocolWidget> restingPotentialProtocol;
    bool loadingLiquidJunctionFile = false;
    bool loadingRestingPotentialFile = false;
    Measurement_t holdingDelta{0.0, PrefixNone, std::string()};
    QGridLayout* shortcutsGrid = nullptr;
    std::vector<QComboBox*> shortcutComboBoxes;
    // The protocol each row of the open shortcuts dialog was built for;
    // a row whose protocol is gone applies nothing.
    std::vector<QPointer<ProtocolWidget>> shortcutRowProtocols;
    std::vector<QLabel*> shortcutLabels;
    QAction* startAction = nullptr;
    QAction* copyAction = nullptr;
    QAction* editAction = nullptr;
    QAction* editParametersAction = nullptr;
    QAction* removeAction = nullptr;
    // False for a list whose modality the device does not offer: it loaded
    // nothing and leaves last.yaml alone.
    bool loaded = false;
};

#endif

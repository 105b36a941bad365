#ifndef TAVU_VIEW_PROTOCOL_IMPEXPPROTOCOLDIALOG_H
#define TAVU_VIEW_PROTOCOL_IMPEXPPROTOCOLDIALOG_H

// The common part of the import and export dialogs: one row per protocol
// (ImpExpProtocolsActionSelector) under "Select all", the chosen file with
// its "Browse ..." button, and Ok/Cancel. Ok is enabled only while the path
// field shows a file and every chosen row can be carried out: a row in
// clash has an action, a new name is not empty, and no two chosen rows and
// no chosen row and the other side end with one name (overwriting a name on
// the other side is the one way to meet it).

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class ImpExpProtocolsActionSelector;
class QCheckBox;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class ImpExpProtocolDialog : public QDialog {
    Q_OBJECT

public:
    ~ImpExpProtocolDialog() override;

    // After acceptance: the chosen file and, per row, whether it is taken,
    // whether it overwrites, and the name it takes.
    void getSelection(QString& path, std::vector<bool>& selected, std::vector<bool>& overwrite,
        std::vector<QString>& targetNames) const;

    const std::vector<QString>& getRowNames() const { return rowNames; }
    QString getSelectedPath() const { return selectedPath; }
    QCheckBox* getSelectAllBox() const { return selectAllBox; }
    QDialogButtonBox* getButtonBox() const { return buttonBox; }
    QLabel* getPathLabel() const { return pathLabel; }
    QLineEdit* getPathField() const { return pathField; }
    QLabel* getTopLabel() const { return topLabel; }
    QGridLayout* getGrid() const { return grid; }
    QPushButton* getBrowseButton() const { return browseButton; }
    std::vector<ImpExpProtocolsActionSelector*> getSelectors() const;

public slots:
    void onCheckAcceptability();
    virtual void onBrowse() = 0;
    void onSelectAllCbox(bool selected);
    void onCheckSelectAllCbox();

protected:
    ImpExpProtocolDialog(int modality, QWidget* parent);

    virtual void readSelectedFile() = 0;
    // The folder a file dialog starts in, and remembering the chosen file's.
    static QString browseFolder();
    void rememberFolder();
    // Replaces the rows by one per name.
    template <typename Selector> void buildRows(const std::vector<QString>& names);
    void clearRows();

    QCheckBox* selectAllBox = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QLabel* pathLabel = nullptr;
    QLineEdit* pathField = nullptr;
    QLabel* topLabel = nullptr;
    QGridLayout* grid = nullptr;
    QPushButton* browseButton = nullptr;
    int modalityFlag;
    QString modalityText;
    QString selectedPath;
    QString selectedFolder;
    std::vector<QString> rowNames;
    std::vector<QString> otherNames;
    int rowCount = 0;
    std::vector<std::unique_ptr<ImpExpProtocolsActionSelector>> selectors;

private:
    void addRow(std::unique_ptr<ImpExpProtocolsActionSelector> selector);
};

template <typename Selector> void ImpExpProtocolDialog::buildRows(const std::vector<QString>& names)
{
    clearRows();
    rowNames = names;
    rowCount = static_cast<int>(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        addRow(std::make_unique<Selector>(names[i], grid, static_cast<int>(i) + 1));
    }
}

#endif

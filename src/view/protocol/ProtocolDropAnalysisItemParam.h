#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPANALYSISITEMPARAM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPANALYSISITEMPARAM_H

// One time point of an analysis item: a label and a selector naming one of
// the protocol's cursors. Entry 0 is "<No cursor selected>"; entry k (k >= 1)
// stands for cursor k and reads "Cursor k". The label and selector belong to
// the property dialog once the item has placed them; one that no dialog took
// is deleted with the parameter.

#include <QComboBox>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class ProtocolDropAnalysisItemParam : public QObject {
    Q_OBJECT

public:
    static const char* const NoCursorText; // "<No cursor selected>"

    explicit ProtocolDropAnalysisItemParam(const QString& labelText);
    ~ProtocolDropAnalysisItemParam() override;

    // Grows the selector to offer at least cursors 1 to n; never removes.
    void setCursorsNum(int n);
    // The selected entry: the cursor's number, 0 for none.
    int getCursorIdx() const;
    // Applies a renumbering after cursors were removed. newIndexes[k - 1] is
    // the new zero-based index of the old cursor k, or -1 when it was
    // removed. Entries of removed cursors, and entries the map does not
    // cover, disappear (a selection on them falls back to entry 0); the
    // others read "Cursor n" with their new number n.
    void renumberCursors(const QVector<int>& newIndexes);

    QLabel* getLabel() const { return label; }
    QComboBox* getCursorComboBox() const { return cursorComboBox; }

signals:
    void setWidgetString();

private:
    QPointer<QLabel> label;
    QPointer<QComboBox> cursorComboBox;
};

#endif

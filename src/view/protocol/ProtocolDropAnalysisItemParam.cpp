/*
 * Fills a selector whose entry index equals the cursor number, so growing appends at the end and
 * renumbering removes or relabels entries in place.
 */
#include "view/protocol/ProtocolDropAnalysisItemParam.h"

#include <QComboBox>
#include <QLabel>

const char* const ProtocolDropAnalysisItemParam::NoCursorText = "<No cursor selected>";

ProtocolDropAnalysisItemParam::ProtocolDropAnalysisItemParam(const QString& labelText)
    : QObject(nullptr)
    , label(new QLabel(labelText))
    , cursorComboBox(new QComboBox)
{
    cursorComboBox->addItem(QString::fromLatin1(NoCursorText));
}

ProtocolDropAnalysisItemParam::~ProtocolDropAnalysisItemParam()
{
    // A widget that has a parent is left for that parent to delete; the QPointer is already null
    // if the parent went first.
    if (label != nullptr && label->parent() == nullptr) {
        delete label.data();
    }
    if (cursorComboBox != nullptr && cursorComboBox->parent() == nullptr) {
        delete cursorComboBox.data();
    }
}

void ProtocolDropAnalysisItemParam::setCursorsNum(int n)
{
    while (cursorComboBox->count() < n + 1) {
        cursorComboBox->addItem(QString("Cursor %1").arg(cursorComboBox->count()));
    }
}

int ProtocolDropAnalysisItemParam::getCursorIdx() const
{
    return cursorComboBox->currentIndex();
}

void ProtocolDropAnalysisItemParam::renumberCursors(const QVector<int>& newIndexes)
{
    // Downwards, so a removal does not shift entries still to be visited: with {0, -1, 1}, entry 3
    // becomes "Cursor 2", then entry 2 goes and the former entry 3 moves to index 2.
    for (int k = cursorComboBox->count() - 1; k >= 1; k--) {
        const int newIndex = k - 1 < newIndexes.size() ? newIndexes[k - 1] : -1;
        if (newIndex < 0) {
            if (cursorComboBox->currentIndex() == k) {
                cursorComboBox->setCurrentIndex(0);
            }
            cursorComboBox->removeItem(k);
        } else {
            cursorComboBox->setItemText(k, QString("Cursor %1").arg(newIndex + 1));
        }
    }
}

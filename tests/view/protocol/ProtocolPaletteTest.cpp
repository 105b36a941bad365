// The drag palette: its entries, sections, headers and the drag it starts.
#include "protocol/ProtocolPaletteCodes.h"
#include "support/ProtocolEditorDevice.h"
#include "view/protocol/ProtocolDragItem.h"
#include "view/protocol/ProtocolItemDragList.h"

#include <QMimeData>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A palette that records what it would drag instead of running the drag.
class RecordingPalette : public ProtocolItemDragList {
public:
    // One entry for each drag that would have started, so an empty vector proves that a press
    // started none.
    std::vector<int> draggedCodes;
    QStringList lastFormats;

protected:
    void runDrag(std::unique_ptr<QMimeData> data) override
    {
        // The data is owned by this call and freed when it returns, so what the tests need is
        // copied out here. A code of -1 below marks data from which no palette code could be read.
        lastFormats = data->formats();
        draggedCodes.push_back(paletteCodeFromMimeData(*data).value_or(-1));
    }
};

struct Row {
    // The palette code, which the list items carry as their item type.
    int type;
    QString text;
};

std::vector<Row> rows(const QListWidget& palette)
{
    std::vector<Row> result;
    for (int i = 0; i < palette.count(); i++) {
        result.push_back({palette.item(i)->type(), palette.item(i)->text()});
    }
    return result;
}

// Gives null for a row without a tool button, so callers must pass the row of a section header.
QToolButton* header(QListWidget& palette, int row)
{
    return qobject_cast<QToolButton*>(palette.itemWidget(palette.item(row)));
}

} // namespace

class ProtocolPaletteTest : public QObject {
    Q_OBJECT

private slots:
    void voltageAndCurrentPalettesHoldTheirSections()
    {
        struct Case {
            int modality;
            std::vector<Row> expected;
        };
        // Separator rows have the type 1043 and an empty text; their title is on the button laid
        // over them. The two palettes differ in the stimulus, repeat and first control codes,
        // while 1030 to 1032 are common to both.
        const Case cases[] = {
            {0,
                {{1043, ""}, {1010, "V hold"}, {1008, "V const"}, {1002, "V step t step"},
                    {1014, "V ramp"}, {1016, "V sin"}, {1043, ""}, {1021, "Repeat"},
                    {1023, "Repeat with steps"}, {1025, "Repeat (Inf)"}, {1043, ""},
                    {1028, "V control"}, {1030, "t control"}, {1031, "freq control"},
                    {1032, "N control"}}},
            {2,
                {{1043, ""}, {1011, "I hold"}, {1009, "I const"}, {1003, "I step t step"},
                    {1015, "I ramp"}, {1017, "I sin"}, {1043, ""}, {1022, "Repeat"},
                    {1024, "Repeat with steps"}, {1026, "Repeat (Inf)"}, {1043, ""},
                    {1029, "I control"}, {1030, "t control"}, {1031, "freq control"},
                    {1032, "N control"}}},
        };
        for (const Case& c : cases) {
            tavu_test::ProtocolEditorDevice device;
            ProtocolItemDragList palette;
            fillProtocolPalette(&palette, &device, c.modality);
            const std::vector<Row> actual = rows(palette);
            // A mismatch ends the test here, which keeps the loop below from reading past the
            // shorter vector.
            QCOMPARE(actual.size(), c.expected.size());
            for (std::size_t i = 0; i < actual.size(); i++) {
                QCOMPARE(actual[i].type, c.expected[i].type);
                QCOMPARE(actual[i].text, c.expected[i].text);
            }
            // The headers stand at rows 0, 6 and 10, because five protocol items and three loop
            // items lie between them. The other tests on the full palette use the same positions.
            QCOMPARE(header(palette, 0)->text(), QString("Protocol items"));
            QCOMPARE(header(palette, 6)->text(), QString("Loop items"));
            QCOMPARE(header(palette, 10)->text(), QString("Control items"));
        }
    }

    void entriesCarrySectionColoursAndSeparatorsNone()
    {
        tavu_test::ProtocolEditorDevice device;
        ProtocolItemDragList palette;
        fillProtocolPalette(&palette, &device, 0);
        // Rows 1, 7 and 11 are the first entries below the three headers, one sample for each
        // section colour.
        QCOMPARE(palette.item(1)->background().color(), QColor(244, 222, 255));
        QCOMPARE(palette.item(7)->background().color(), QColor(222, 255, 222));
        QCOMPARE(palette.item(11)->background().color(), QColor(255, 242, 222));
        QCOMPARE(palette.item(0)->background().style(), Qt::NoBrush);
        QVERIFY(palette.item(0)->icon().isNull());
        // Every entry shows its image from the resource tree.
        for (int row = 0; row < palette.count(); row++) {
            if (palette.item(row)->type() != PaletteCodeSeparator) {
                QVERIFY(!palette.item(row)->icon().pixmap(50, 50).isNull());
            }
        }
        QCOMPARE(
            static_cast<ProtocolDragItem*>(palette.item(1))->getStimulusSymbol(), QString("V"));
    }

    void missingFeaturesDropTheirEntries()
    {
        tavu_test::ProtocolEditorDevice device;
        // With only the middle feature left, the hold, const, step and sin entries disappear and
        // the ramp moves up from row 4 to row 1. The next header follows at row 2.
        device.setFeatures(false, true, false);
        ProtocolItemDragList palette;
        fillProtocolPalette(&palette, &device, 0);
        QCOMPARE(palette.item(1)->type(), 1014); // the ramp right below the header
        QCOMPARE(palette.item(2)->type(), 1043);

        // The ramp collapses with its header.
        QToolButton* protocolHeader = header(palette, 0);
        protocolHeader->click();
        QVERIFY(palette.item(1)->isHidden());
        // Row 3 lies beyond the next header. The collapsing range must follow the entries really
        // present: with the five rows of a full section it would reach into the loop items.
        QVERIFY(!palette.item(3)->isHidden());
    }

    void sectionHeaderHasItsStyleArrowAndCollapsesItsRowsOnly()
    {
        tavu_test::ProtocolEditorDevice device;
        ProtocolItemDragList palette;
        fillProtocolPalette(&palette, &device, 0);
        QToolButton* loops = header(palette, 6);
        QCOMPARE(loops->styleSheet(),
            QString("QToolButton {border: none;background:rgb(191,255,191);}"));
        QCOMPARE(header(palette, 0)->styleSheet(),
            QString("QToolButton {border: none;background:rgb(234,191,255);}"));
        QCOMPARE(header(palette, 10)->styleSheet(),
            QString("QToolButton {border: none;background:rgb(255,230,191);}"));
        QCOMPARE(loops->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QVERIFY(loops->isCheckable());
        // Checked means open: a section starts expanded with its arrow down, and each click
        // toggles it.
        QVERIFY(loops->isChecked());
        QCOMPARE(loops->arrowType(), Qt::DownArrow);

        loops->click();
        QCOMPARE(loops->arrowType(), Qt::RightArrow);
        for (int row = 0; row < palette.count(); row++) {
            // Just the rows between the headers at 6 and 10 may be hidden. The header itself
            // stays, or the section could not be opened again.
            QCOMPARE(palette.item(row)->isHidden(), row >= 7 && row <= 9);
        }
        loops->click();
        QCOMPARE(loops->arrowType(), Qt::DownArrow);
        for (int row = 0; row < palette.count(); row++) {
            QVERIFY(!palette.item(row)->isHidden());
        }
    }

    void aPressDragsTheCurrentEntryWithItsFormats()
    {
        tavu_test::ProtocolEditorDevice device;
        RecordingPalette palette;
        fillProtocolPalette(&palette, &device, 0);
        // Tall enough to hold all 15 rows and leave a free strip at the bottom, where the empty
        // point at y = 890 lies.
        palette.resize(300, 900);
        palette.show();
        // The row rectangles and itemAt() used below need a list that has been shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&palette));

        // Nothing current: a press on an empty area starts no drag.
        palette.setCurrentItem(nullptr);
        const QPoint emptyArea(150, 890);
        QVERIFY(palette.itemAt(emptyArea) == nullptr);
        QTest::mousePress(palette.viewport(), Qt::LeftButton, {}, emptyArea);
        QVERIFY(palette.draggedCodes.empty());

        // A press on "freq control" drags 1031 in the two formats.
        QListWidgetItem* freq = palette.item(13);
        // visualItemRect() gives viewport coordinates, so the press goes to the viewport and not
        // to the list itself. Row 13 is the third entry below the control header at 10.
        QTest::mousePress(
            palette.viewport(), Qt::LeftButton, {}, palette.visualItemRect(freq).center());
        QCOMPARE(palette.draggedCodes, std::vector<int>{1031});
        QStringList formats = palette.lastFormats;
        // Sorted because the order in which the formats were added does not matter here.
        formats.sort();
        QCOMPARE(formats,
            (QStringList{
                "class/prot-drag-list-time-control-item", "class/prot-drag-list-widget-item"}));
        QCOMPARE(palette.currentItem(), freq);

        // A press on an empty area keeps the current entry and drags it.
        QTest::mousePress(palette.viewport(), Qt::LeftButton, {}, emptyArea);
        QCOMPARE(palette.draggedCodes, (std::vector<int>{1031, 1031}));
        // Dragging copies an entry and takes none away: three headers and twelve entries are still
        // there.
        QCOMPARE(palette.count(), 15);
    }

    void theListIsADragSourceWithLargeIcons()
    {
        ProtocolItemDragList palette;
        // Entries can be dragged out, but the palette accepts no drops, so its contents cannot be
        // changed by the mouse.
        QCOMPARE(palette.dragDropMode(), QAbstractItemView::DragOnly);
        QCOMPARE(palette.iconSize(), QSize(50, 50));
        QVERIFY(palette.parent() == nullptr);
    }
};

QTEST_MAIN(ProtocolPaletteTest)
#include "ProtocolPaletteTest.moc"

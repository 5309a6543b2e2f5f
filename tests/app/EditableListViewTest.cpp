// The in-place editing list, driven by real mouse clicks on the offscreen
// platform: which clicks open which editor, what closing writes into the cell,
// combos shared by several rows, and who deletes them.
#include "app/EditableListView.h"
#include "app/ComboBox.h"
#include "platform/ui/DialogBuilder.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// Short alias for the value column, used for clicks and for reading cells.
constexpr int value = EditableListView::valueColumn;

// A shown list with a text row (data 10), two switch rows sharing one combo
// (data 20 and 21) and a combo row of its own (data 30).
class EditableListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(600, 300);
        list = new EditableListView;
        // 1001 is the control id checked again in the headings test.
        list->create(&host, 1001);
        list->setGeometry(5, 5, 590, 290);
        // Every click is passed to `beginEdit`; the tests below check which clicks actually open
        // an editor.
        list->setClickHandler([this](int item, int subItem) { list->beginEdit(item, subItem); });
        list->insertRow("Length", 10);
        list->insertRow("Float 2", 20);
        list->insertRow("Alarm", 21);
        list->insertRow("Display Units", 30);

        // One combo serves the two switch rows; parenting it to the list means the list deletes
        // it.
        switchCombo = new ComboBox(list);
        // With sorted items, "Disabled" is listed before "Enabled", which a later test checks.
        switchCombo->setProperty(platform::ui::sortedItemsProperty, true);
        switchCombo->addItem(std::string("Enabled"), 1);
        switchCombo->addItem(std::string("Disabled"), 0);
        list->registerRowCombo(20, switchCombo);
        list->registerRowCombo(21, switchCombo);
        unitsCombo = new ComboBox(list);
        unitsCombo->addItem(std::string("mA"), 0);
        unitsCombo->addItem(std::string("Normal"), 2);
        list->registerRowCombo(30, unitsCombo);

        list->setCellText(0, value, "120.00000");
        list->setCellText(1, value, "Enabled");
        list->setCellText(2, value, "Disabled");
        // "None" matches no entry in the units combo, which one test relies on.
        list->setCellText(3, value, "None");
        list->show();
        host.show();
        // Column widths depend on the viewport width, so they are sized after the list is shown.
        list->sizeColumns();
    }

    // One test deletes the list and sets it to null itself; deleting null is harmless.
    void TearDown() override { delete list; }

    // A real click in the middle of a cell; column 3 means right of the last
    // column, row == rowCount() means below the last row.
    void click(int row, int column) {
        QPoint at;
        const int width = list->header()->width();
        // Column 3 lands 2 pixels right of the header's width, past every column.
        if (column >= 3) {
            at.setX(width + 2);
        } else {
            // Otherwise the click is centred in the section; for example, a section at 0 that is
            // 196 wide is clicked at x = 98.
            at.setX(list->header()->sectionViewportPosition(column) +
                    list->header()->sectionSize(column) / 2);
        }
        if (row < list->rowCount()) {
            at.setY(list->visualItemRect(list->topLevelItem(row)).center().y());
        } else {
            const QRect last = list->visualItemRect(list->topLevelItem(list->rowCount() - 1));
            // Three row heights below the last row is empty viewport, on no row.
            at.setY(last.bottom() + 3 * last.height());
        }
        // The click goes to the viewport because item rectangles are in viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    QWidget host;
    EditableListView* list = nullptr;
    ComboBox* switchCombo = nullptr;
    ComboBox* unitsCombo = nullptr;
};

TEST_F(EditableListViewTest, ClickOnTextValueOpensEditorOverTheCell) {
    click(0, value);

    QLineEdit* edit = list->activeTextEditor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(list->activeRowCombo(), nullptr);
    EXPECT_EQ(list->editingRow(), 0);
    EXPECT_EQ(edit->text(), "120.00000");
    EXPECT_EQ(edit->selectedText(), "120.00000") << "the whole text is selected for overtyping";
    EXPECT_TRUE(edit->isVisible());
    const QRect cell =
        list->visualRect(list->model()->index(0, value)).translated(list->viewport()->geometry().topLeft());
    EXPECT_EQ(edit->geometry(), cell);

    edit->setText("12.5");
    // Typing only changes the editor; the cell keeps its old text until the editor closes.
    EXPECT_EQ(list->cellText(0, value), "120.00000") << "the cell changes only when the editor closes";
}

// Every click that is not on a value cell closes (commits) the editor and opens nothing.
TEST_F(EditableListViewTest, ClicksOutsideTheValueColumnCommitAndOpenNothing) {
    struct Case {
        const char* where;
        int row;
        int column;
    };
    for (const Case& c : {Case{"name column", 1, 0}, Case{"unit column", 2, 2},
                          Case{"below the last row", 4, 1}, Case{"right of the columns", 0, 3}}) {
        SCOPED_TRACE(c.where);
        // Each case resets the cell and reopens the editor, so all four start from the same state.
        list->setCellText(0, value, "120.00000");
        click(0, value);
        ASSERT_NE(list->activeTextEditor(), nullptr);
        list->activeTextEditor()->setText("12.5");

        click(c.row, c.column);

        EXPECT_EQ(list->activeTextEditor(), nullptr);
        EXPECT_EQ(list->activeRowCombo(), nullptr);
        EXPECT_EQ(list->cellText(0, value), "12.5");
        // `findChildren` proves the editor was deleted, not merely hidden.
        EXPECT_EQ(list->findChildren<QLineEdit*>().size(), 0) << "the editor is destroyed";
    }
}

// An open row combo covers its cell and leaves the next row in view.
TEST_F(EditableListViewTest, RowComboFitsItsRow) {
    // Rows 1 and 2 share the switch combo and row 3 has the units combo; row 3 is the last row, so
    // it skips the next-row check.
    for (int row : {1, 2, 3}) {
        SCOPED_TRACE(row);
        click(row, value);
        QComboBox* combo = list->activeRowCombo();
        ASSERT_NE(combo, nullptr);
        const QRect cell = list->visualRect(list->model()->index(row, value))
                               .translated(list->viewport()->geometry().topLeft());
        EXPECT_EQ(combo->geometry(), cell);
        if (row + 1 < list->rowCount()) {
            const QRect next = list->visualRect(list->model()->index(row + 1, value))
                                   .translated(list->viewport()->geometry().topLeft());
            EXPECT_FALSE(combo->geometry().intersects(next)) << "the combo hides the next row";
        }
    }
}

TEST_F(EditableListViewTest, ComboOpensOnTheCellTextAndCommitsTheChosenEntry) {
    click(1, value);

    ASSERT_EQ(list->activeRowCombo(), switchCombo);
    EXPECT_EQ(list->activeTextEditor(), nullptr);
    EXPECT_TRUE(switchCombo->isVisible());
    EXPECT_EQ(switchCombo->currentText(), "Enabled");
    EXPECT_EQ(switchCombo->itemText(0), "Disabled") << "sorted entries";

    switchCombo->setCurrentIndex(switchCombo->findText("Disabled"));
    // A click in the name column closes the combo and commits the chosen entry.
    click(0, 0);

    EXPECT_FALSE(switchCombo->isVisible());
    EXPECT_EQ(list->activeRowCombo(), nullptr);
    EXPECT_EQ(list->cellText(1, value), "Disabled");
}

TEST_F(EditableListViewTest, ComboOnUnknownTextHasNoSelectionAndClosingEmptiesTheCell) {
    click(3, value);

    ASSERT_EQ(list->activeRowCombo(), unitsCombo);
    // No entry matches "None", so nothing is selected, and closing with no selection writes empty
    // text.
    EXPECT_EQ(unitsCombo->currentIndex(), -1);

    click(4, value); // below the last row

    EXPECT_EQ(list->cellText(3, value), "");
}

TEST_F(EditableListViewTest, SharedComboMovesToTheSecondRowAndTheFirstKeepsItsText) {
    click(1, value);
    const int firstTop = switchCombo->y();
    switchCombo->setCurrentIndex(switchCombo->findText("Disabled"));

    // Moving the shared combo first commits row 1, then selects the combo entry from row 2's own
    // text.
    click(2, value);

    EXPECT_EQ(list->cellText(1, value), "Disabled");
    ASSERT_EQ(list->activeRowCombo(), switchCombo);
    EXPECT_EQ(list->editingRow(), 2);
    // Row 2 lies below row 1, so the moved combo's top is lower.
    EXPECT_GT(switchCombo->y(), firstTop);
    EXPECT_EQ(switchCombo->currentText(), "Disabled") << "selected from row 2's own text";

    switchCombo->setCurrentIndex(switchCombo->findText("Enabled"));
    click(0, 0);
    EXPECT_EQ(list->cellText(1, value), "Disabled");
    EXPECT_EQ(list->cellText(2, value), "Enabled");
}

TEST_F(EditableListViewTest, SetValueFromCodeTranslatesThroughTheRowsCombo) {
    struct Case {
        int row;
        const char* text;
        const char* shown;
        int selectedData; // -2: the combo's selection is not looked at
    };
    // Text matching a combo value shows that entry's name, "7" is shown as it is, "abc" ends as
    // "Disabled" with data 0, and row 0 has no combo, so its text is stored unchanged.
    for (const Case& c :
         {Case{1, "1", "Enabled", 1}, Case{2, "0", "Disabled", 0}, Case{1, "7", "7", -2},
          Case{1, "abc", "Disabled", 0}, Case{3, "2", "Normal", 2}, Case{0, "12", "12", -2}}) {
        SCOPED_TRACE(c.text);
        list->setValueFromCode(c.row, c.text);
        EXPECT_EQ(list->cellText(c.row, value), c.shown);
        if (c.selectedData != -2) {
            EXPECT_EQ(list->rowCombo(list->rowItemData(c.row))->getSelectedData(), c.selectedData);
        }
    }
}

TEST_F(EditableListViewTest, UnitTextNeedsAKnownStringAndAKnownRow) {
    // Row data 10 belongs to row 0, whose unit cell receives the string.
    list->setUnitText(10, 39);
    EXPECT_EQ(list->cellText(0, EditableListView::unitColumn), "uSec / inch");

    // Neither call writes any unit cell, so rows 1 to 3 keep empty units.
    list->setUnitText(20, 99999); // no such string
    list->setUnitText(77, 39);    // no such row
    for (int row = 1; row < list->rowCount(); ++row) {
        EXPECT_EQ(list->cellText(row, EditableListView::unitColumn), "");
    }
}

TEST_F(EditableListViewTest, HeadingsAndColumnWidthsAndClearing) {
    EXPECT_EQ(list->headerItem()->text(0), "Data Item");
    EXPECT_EQ(list->headerItem()->text(1), "Value");
    EXPECT_EQ(list->headerItem()->text(2), "Unit");
    EXPECT_EQ(platform::ui::controlId(*list), 1001);

    // Each column is a third of the viewport less 1; for example, a 585-wide viewport gives 194.
    const int third = list->viewport()->width() / 3;
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(list->columnWidth(column), third - 1);
    }

    list->clearValues();
    for (int row = 0; row < list->rowCount(); ++row) {
        EXPECT_EQ(list->cellText(row, value), "");
    }
    EXPECT_EQ(list->cellText(1, 0), "Float 2") << "names stay";
}

TEST_F(EditableListViewTest, DestroyingTheListDeletesASharedComboOnce) {
    // The combo is bound to two more rows, four in all.
    list->registerRowCombo(40, switchCombo);
    list->registerRowCombo(41, switchCombo);
    click(0, value); // an open editor goes with the list too
    int destroyedSwitch = 0;
    int destroyedUnits = 0;
    QObject::connect(switchCombo, &QObject::destroyed, [&] { ++destroyedSwitch; });
    QObject::connect(unitsCombo, &QObject::destroyed, [&] { ++destroyedUnits; });
    // The QPointer becomes null when the editor is destroyed along with the list.
    QPointer<QLineEdit> edit = list->activeTextEditor();

    delete list;
    // Setting `list` to null turns TearDown's delete into a no-op.
    list = nullptr;

    EXPECT_EQ(destroyedSwitch, 1);
    EXPECT_EQ(destroyedUnits, 1);
    EXPECT_TRUE(edit.isNull());
}

} // namespace

/*
 * A three-column tree widget (name, value, unit) whose value cells are edited one at a time. Each
 * row carries an integer item data in the name column's UserRole. A ComboBox registered for that
 * item data is placed over the value cell when editing starts, otherwise a temporary QLineEdit is.
 * endEdit writes the editor's text back into the cell, and beginEdit calls it first, so at most
 * one editor is open. Clicks go to a handler as (row, column), and the handler starts editing.
 * sizeColumns does nothing until create has run.
 */
#include "app/EditableListView.h"

#include "app/AppResources.h"
#include "app/ComboBox.h"
#include "platform/Numbers.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/QtText.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>
#include <set>

namespace {

constexpr unsigned dataItemStringId = 23;
constexpr unsigned valueStringId = 24;
constexpr unsigned unitStringId = 25;

// Uses the table's text when the id is present, otherwise the built-in fallback.
QString stringOr(unsigned id, const char* fallback) {
    std::string text;
    return platform::ui::toQString(loadAppString(id, text) ? text : std::string(fallback));
}

} // namespace

EditableListView::EditableListView() : QTreeWidget(nullptr) {}

EditableListView::~EditableListView() {
    // An open line edit is deleted without writing its text back to the cell.
    delete activeEdit;
    activeEdit = nullptr;
    // A combo bound to several rows is destroyed once.
    std::set<ComboBox*> owned;
    for (const auto& [itemData, combo] : rowCombos) {
        owned.insert(combo);
    }
    rowCombos.clear();
    // Deleting a combo removes it from this widget's children, so Qt's cleanup of children does
    // not delete it a second time.
    for (ComboBox* combo : owned) {
        delete combo;
    }
}

void EditableListView::create(QWidget* parent, int id) {
    setParent(parent);
    // Tags the list with its control id through the same property the dialog builder uses.
    setProperty(platform::ui::controlIdProperty, id);
    hide();
    setFrameShape(QFrame::StyledPanel);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows); // full-row selection
    setEditTriggers(QAbstractItemView::NoEditTriggers);  // editing is ours, through beginEdit
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    header()->setDefaultAlignment(Qt::AlignCenter);
    // Grid lines, as the list is a table of values.
    setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid palette(mid);"
                                 " border-bottom: 1px solid palette(mid); }"
                                 "QTreeView::item:selected { background: palette(highlight);"
                                 " color: palette(highlighted-text); }"));
    setGeometry(1, 1, 1, 1);

    // nameColumn, valueColumn and unitColumn index these three columns throughout.
    setColumnCount(3);
    QTreeWidgetItem* headings = headerItem();
    headings->setText(nameColumn, stringOr(dataItemStringId, "Data Item"));
    headings->setText(valueColumn, stringOr(valueStringId, "Value"));
    headings->setText(unitColumn, stringOr(unitStringId, "Unit"));
    headings->setTextAlignment(nameColumn, Qt::AlignLeft | Qt::AlignVCenter);
    headings->setTextAlignment(valueColumn, Qt::AlignCenter);
    headings->setTextAlignment(unitColumn, Qt::AlignCenter);
    created_ = true;
}

void EditableListView::registerRowCombo(int itemData, ComboBox* combo) {
    if (combo == nullptr) {
        return;
    }
    // A combo parented elsewhere is moved into the list and stays hidden until beginEdit shows it.
    if (combo->parentWidget() != this) {
        combo->setParent(this);
        combo->hide();
    }
    // The key is the item data cut to 16 bits, so 65537 and 1 share a key; rowCombo casts the same
    // way, and a later registration replaces an earlier one.
    rowCombos[static_cast<std::uint16_t>(itemData)] = combo;
}

ComboBox* EditableListView::rowCombo(int itemData) const {
    const auto it = rowCombos.find(static_cast<std::uint16_t>(itemData));
    return it == rowCombos.end() ? nullptr : it->second;
}

QRect EditableListView::valueCellRect(int row) const {
    const QRect inViewport = visualRect(indexFromItem(topLevelItem(row), valueColumn));
    // visualRect is in viewport coordinates; shifting by the viewport's offset gives this widget's
    // coordinates, where the editors live.
    return inViewport.translated(viewport()->geometry().topLeft());
}

void EditableListView::beginEdit(int item, int subItem) {
    // Any open editor is closed first and its text committed, even when no new editor opens.
    endEdit();
    // Only value cells of existing rows can be edited; any other click just closes the editor.
    if (item < 0 || item >= rowCount() || subItem != valueColumn) {
        return;
    }
    const QString text = topLevelItem(item)->text(valueColumn);
    const QRect cell = valueCellRect(item);

    if (ComboBox* combo = rowCombo(rowItemData(item))) {
        // Cleared first, so a cell text with no exact match (findText -1) leaves nothing selected.
        combo->setCurrentIndex(-1);
        // The field covers the cell and no more, so the next row stays in
        // view; the dropped list may show every entry.
        combo->setGeometry(cell);
        // At least one line even for an empty combo.
        combo->setMaxVisibleItems(std::max(1, combo->count()));
        combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        combo->raise();
        combo->show();
        combo->update();
        activeCombo = combo;
        editRow = item;
        return;
    }

    // A child of the list, so it is still deleted with the list if endEdit never runs.
    auto* edit = new QLineEdit(this);
    edit->setFrame(true);
    edit->setGeometry(cell);
    edit->setFont(font());
    edit->setText(text);
    edit->raise();
    edit->show();
    edit->setFocus();
    edit->selectAll();
    activeEdit = edit;
    editRow = item;
}

void EditableListView::endEdit() {
    if (activeEdit != nullptr) {
        const std::string text = platform::ui::fromQString(activeEdit->text());
        delete activeEdit;
        activeEdit = nullptr;
        setCellText(editRow, valueColumn, text);
    }
    if (activeCombo != nullptr) {
        // A combo with no selection writes an empty cell instead of stale text.
        const std::string text = activeCombo->currentIndex() < 0
                                     ? std::string()
                                     : platform::ui::fromQString(activeCombo->currentText());
        // The combo is only hidden and kept for reuse, while the line edit above is deleted.
        activeCombo->hide();
        setCellText(editRow, valueColumn, text);
        activeCombo = nullptr;
    }
}

void EditableListView::setValueFromCode(int row, const std::string& text) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    std::string shown = text;
    if (ComboBox* combo = rowCombo(rowItemData(row))) {
        // The text's leading integer is taken as a code. The first entry whose integer data equals
        // it supplies the shown text and becomes the selection; with no match the text is shown as
        // given.
        const int code = platform::parseLeadingInt(text);
        for (int entry = 0; entry < combo->count(); ++entry) {
            bool isNumber = false;
            const int data = combo->itemData(entry).toInt(&isNumber);
            if (isNumber && data == code) {
                shown = platform::ui::fromQString(combo->itemText(entry));
                combo->setCurrentIndex(entry);
                break;
            }
        }
    }
    setCellText(row, valueColumn, shown);
}

void EditableListView::setUnitText(int itemData, int stringId) {
    std::string text;
    // A negative id or one absent from the table leaves the unit cell unchanged.
    if (stringId < 0 || !loadAppString(static_cast<unsigned>(stringId), text)) {
        return;
    }
    for (int row = 0; row < rowCount(); ++row) {
        // Only the first row with that item data gets the unit.
        if (rowItemData(row) == itemData) {
            setCellText(row, unitColumn, text);
            return;
        }
    }
}

void EditableListView::clearValues() {
    for (int row = 0; row < rowCount(); ++row) {
        setCellText(row, valueColumn, std::string());
    }
}

void EditableListView::selectRow(int row) {
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        setCurrentItem(item);
        item->setSelected(true);
    }
}

void EditableListView::sizeColumns() {
    if (!created_) {
        return;
    }
    // Each column gets a third of the viewport width less one pixel: a 301-pixel viewport gives 99
    // per column.
    const int width = viewport()->width() / 3;
    for (int column = 0; column < 3; ++column) {
        setColumnWidth(column, width - 1);
    }
}

int EditableListView::insertRow(const std::string& name, int itemData) {
    auto* item = new QTreeWidgetItem(this);
    item->setText(nameColumn, platform::ui::toQString(name));
    // rowItemData reads this back, and gives -1 for a row that does not exist.
    item->setData(nameColumn, Qt::UserRole, itemData);
    item->setTextAlignment(valueColumn, Qt::AlignCenter);
    item->setTextAlignment(unitColumn, Qt::AlignCenter);
    // New items go at the end, so this is the last row's index.
    return indexOfTopLevelItem(item);
}

int EditableListView::rowItemData(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item == nullptr ? -1 : item->data(nameColumn, Qt::UserRole).toInt();
}

std::string EditableListView::cellText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item == nullptr ? std::string() : platform::ui::fromQString(item->text(column));
}

void EditableListView::setCellText(int row, int column, const std::string& text) {
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        item->setText(column, platform::ui::toQString(text));
    }
}

void EditableListView::mousePressEvent(QMouseEvent* event) {
    // Runs the base handling first, so the selection has changed before the handler sees the
    // click.
    QTreeWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // -1 when the click hit no row; logicalIndexAt likewise gives -1 for the column to the right
    // of the last one.
    const int item = index.isValid() ? indexOfTopLevelItem(itemFromIndex(index)) : -1;
    const int subItem = header()->logicalIndexAt(at.x());
    // Without a handler a click only selects the row.
    if (clickHandler_) {
        clickHandler_(item, subItem);
    }
}

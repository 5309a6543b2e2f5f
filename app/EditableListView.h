#pragma once
// A three-column list ("Data Item", "Value", "Unit") whose value cells are
// edited in place: a click on a value cell opens a text editor over it, or,
// for rows bound to a combo box, that combo box. Rows are known by their item
// data (a number the owner chooses), so combos are bound to item data, not to
// row positions. An open editor stays open until the next click on the list,
// which commits it.
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class ComboBox;
class QLineEdit;

class EditableListView : public QTreeWidget {
public:
    static constexpr int nameColumn = 0;
    static constexpr int valueColumn = 1;
    static constexpr int unitColumn = 2;

    // Called for every mouse press on the list with the row (-1 below the
    // last row) and the column (-1 outside the columns) under the pointer.
    using ClickHandler = std::function<void(int item, int subItem)>;

    EditableListView();
    ~EditableListView() override;

    // Makes the list a hidden child of `parent` with control id `id`, with
    // its three columns. The owner places and sizes it afterwards.
    void create(QWidget* parent, int id);
    // Binds `combo` to the rows carrying `itemData`; the list takes ownership.
    // One combo may be bound under several item data values.
    void registerRowCombo(int itemData, ComboBox* combo);
    // Commits an open editor, then opens one on the value cell of `item`.
    // Any other cell (or item -1) only commits.
    void beginEdit(int item, int subItem);
    // Writes the open editor's text into its cell and closes it.
    void endEdit();
    // Shows `text` in the value column; on a combo row a number is first
    // translated into the text of the entry carrying that number.
    void setValueFromCode(int row, const std::string& text);
    // Puts string `stringId` into the unit column of the first row carrying
    // `itemData`; nothing when the string or the row does not exist.
    void setUnitText(int itemData, int stringId);
    void clearValues();
    void selectRow(int row);
    void sizeColumns();

    void setClickHandler(ClickHandler handler) { clickHandler_ = std::move(handler); }

    // Appends a row with its name and item data; returns its index.
    int insertRow(const std::string& name, int itemData);
    int rowCount() const { return topLevelItemCount(); }
    int rowItemData(int row) const;
    std::string cellText(int row, int column) const;
    void setCellText(int row, int column, const std::string& text);

    // The editor currently open, if any (at most one of the two is set).
    QLineEdit* activeTextEditor() const { return activeEdit; }
    ComboBox* activeRowCombo() const { return activeCombo; }
    int editingRow() const { return editRow; }
    ComboBox* rowCombo(int itemData) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect valueCellRect(int row) const;

    QLineEdit* activeEdit = nullptr;
    ComboBox* activeCombo = nullptr;
    int editRow = -1;
    std::map<std::uint16_t, ComboBox*> rowCombos;
    ClickHandler clickHandler_;
    bool created_ = false;
};

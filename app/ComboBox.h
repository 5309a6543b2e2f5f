#pragma once
// A combo box whose entries carry an integer (a code, a port number).
#include <QComboBox>

#include <string>

class ComboBox : public QComboBox {
public:
    explicit ComboBox(QWidget* parent = nullptr);

    using QComboBox::addItem;
    // Adds `text` at the end, or at its sorted place when the control sorts
    // (template flag CBS_SORT), carrying `data`.
    void addItem(const std::string& text, int data);
    // The data of the selected entry; -1 when no entry is selected, which
    // includes an editable field whose text was changed away from the entry.
    int getSelectedData() const;
};

/*
 * A combo box whose entries carry integer data. An entry is inserted at its sorted place when the
 * sorted-items property is set, and reading gives -1 unless an unedited entry with integer data is
 * selected.
 */
#include "app/ComboBox.h"

#include "platform/ui/DialogBuilder.h"
#include "platform/ui/QtText.h"

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {}

void ComboBox::addItem(const std::string& text, int data) {
    const QString entry = platform::ui::toQString(text);
    int position = count();
    if (property(platform::ui::sortedItemsProperty).toBool()) {
        // After any equal entries, so entries of the same text keep their order.
        position = 0;
        // Case-insensitive, and <= steps past equal texts so the new entry follows them: adding
        // "b" to "A", "B", "c" inserts at 2.
        while (position < count() && QString::compare(itemText(position), entry, Qt::CaseInsensitive) <= 0) {
            ++position;
        }
    }
    insertItem(position, entry, data);
}

int ComboBox::getSelectedData() const {
    const int index = currentIndex();
    if (index < 0) {
        return -1;
    }
    // An editable field whose typed text no longer matches the entry counts as no selection.
    if (isEditable() && currentText() != itemText(index)) {
        return -1;
    }
    bool ok = false;
    const int data = itemData(index).toInt(&ok);
    // An entry added without integer data also gives -1.
    return ok ? data : -1;
}

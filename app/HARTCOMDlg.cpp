/*
 * Modal dialog in which the user picks a COM port from 1 to 256. onInitDialog lists each port as
 * "COMn" with n as item data and attaches the device path when that device file exists. It also
 * widens the drop-down so a name plus its path fits. accept takes the chosen entry's data, or else
 * the entry whose text matches what was typed, and refuses anything outside 1 to 256.
 */
#include "app/HARTCOMDlg.h"

#include "platform/Numbers.h"
#include "platform/Report.h"
#include "platform/SerialPort.h"
#include "platform/ui/QtText.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QStyledItemDelegate>

#include <algorithm>

#include <unistd.h>

namespace {

// Draws a list row as the port name followed by its device path.
class PortPathDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Only the drawn text gains the path; the entry's own text stays "COMn", so findText and
    // currentText still see the plain name.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString path = index.data(HARTCOMDlg::devicePathRole).toString();
        if (!path.isEmpty()) {
            option->text += QStringLiteral("    ") + path;
        }
    }
};

} // namespace

HARTCOMDlg::HARTCOMDlg(QWidget* parent) : BasePage(templateId, parent, nullptr, 0), portCombo(this) {}

HARTCOMDlg::~HARTCOMDlg() = default;

void HARTCOMDlg::doDataExchange(platform::ui::ControlBinder& dx) {
    BasePage::doDataExchange(dx);
    dx.bind(portComboId, portCombo);
}

void HARTCOMDlg::onInitDialog() {
    BasePage::onInitDialog();
    int widest = 0;
    const QFontMetrics metrics(portCombo.font());
    for (int port = 1; port <= lastPort; ++port) {
        const std::string name = platform::formatC("COM%d", port);
        portCombo.addItem(name, port);
        const std::string path = platform::comDevicePath(port);
        QString row = platform::ui::toQString(name);
        // F_OK tests only that the path exists, not that it can be opened.
        if (!path.empty() && ::access(path.c_str(), F_OK) == 0) {
            // Port numbers are unique item data, so this finds the entry just added.
            const int index = portCombo.findData(port);
            portCombo.setItemData(index, platform::ui::toQString(path), devicePathRole);
            portCombo.setItemData(index, platform::ui::toQString(path), Qt::ToolTipRole);
            row += QStringLiteral("    ") + platform::ui::toQString(path);
        }
        widest = std::max(widest, metrics.horizontalAdvance(row));
    }
    portCombo.setItemDelegate(new PortPathDelegate(&portCombo));
    // The list may be wider than the field, so the paths are readable.
    portCombo.view()->setMinimumWidth(widest + 4 * metrics.averageCharWidth() + 20);
    portCombo.setCurrentIndex(0);
}

int HARTCOMDlg::portForTypedText() const {
    // MatchFixedString compares without regard to case, so a typed " com12 " finds "COM12" once
    // trimmed.
    const int index = portCombo.findText(portCombo.currentText().trimmed(), Qt::MatchFixedString);
    return index < 0 ? -1 : portCombo.itemData(index).toInt();
}

void HARTCOMDlg::accept() {
    int port = portCombo.getSelectedData();
    // Below 1 means no entry is chosen, so the typed text is tried instead.
    if (port < 1) {
        port = portForTypedText();
    }
    if (port < 1 || port > lastPort) {
        platform::report("\"" + platform::ui::fromQString(portCombo.currentText()) +
                         "\" is not in the list of COM ports. Please choose a port from the list.");
        portCombo.setFocus();
        return;
    }
    selectedPort = port;
    BasePage::accept();
}

#include "app/ComPortDialog.h"

#include "app/HARTCOMDlg.h"

#include <QApplication>
#include <QDialog>

bool showComPortDialog(int& port) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return false;
    }
    // At start-up there is no main window yet and the dialog stands alone.
    HARTCOMDlg dialog(QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    port = dialog.selectedPort;
    return true;
}

// The COM port dialog and the progress dialog the way the program shows them,
// and the opened port list.
#include "review/screenshot/Shots.h"

#include "app/HARTCOMDlg.h"
#include "app/ProgressDialog.h"

#include <QAbstractItemView>
#include <QProgressBar>

namespace shots {

int dialogs(const QString& folder) {
    if (!makeFolder(folder)) {
        return 1;
    }
    bool ok = true;
    {
        HARTCOMDlg dialog(nullptr);
        if (!dialog.ensureCreated()) {
            return 1;
        }
        dialog.show();
        settle(300);
        ok = save(dialog, folder + QStringLiteral("/com-port-dialog.png")) && ok;
        dialog.portCombo.showPopup();
        settle(300);
        ok = save(*dialog.portCombo.view()->window(), folder + QStringLiteral("/com-port-list.png")) && ok;
        dialog.portCombo.hidePopup();
    }
    {
        ProgressDialog progress(133);
        progress.setRange(8);
        if (progress.progressBar != nullptr) {
            progress.progressBar->setValue(3);
        }
        settle(300);
        ok = save(progress, folder + QStringLiteral("/progress-dialog.png")) && ok;
    }
    return ok ? 0 : 1;
}

} // namespace shots

/*
 * Progress window built from a dialog template. The constructor finds the message edit and the bar
 * and, only if the build succeeded, runs initDialog. initDialog sets the caption, message and
 * cancel texts, hides the bar, then shows the window centred on the primary screen. The bar stays
 * hidden until setRange reveals it with a range.
 */
#include "app/ProgressDialog.h"

#include "app/AppResources.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/QtText.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>

ProgressDialog::ProgressDialog(unsigned messageId) : QDialog(nullptr), messageId(messageId) {
    if (buildAppDialog(*this, "ZMF_DLG_PROGRESS", platform::ui::ControlBinder())) {
        messageEdit = platform::ui::findControlAs<QPlainTextEdit>(*this, messageEditId);
        progressBar = platform::ui::findControlAs<QProgressBar>(*this, progressBarId);
        initDialog();
    }
}

ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::initDialog() {
    std::string text;
    if (loadAppString(progressCaptionStringId, text)) {
        setWindowTitle(platform::ui::toQString(text));
    }
    if (messageEdit != nullptr && loadAppString(messageId, text)) {
        messageEdit->setPlainText(platform::ui::toQString(text));
    }
    if (progressBar != nullptr) {
        progressBar->hide();
    }
    if (QWidget* cancel = platform::ui::findControl(*this, cancelButtonId);
        cancel != nullptr && loadAppString(cancelStringId, text)) {
        platform::ui::setControlText(*cancel, text);
    }
    // Centred once shown, when the window frame is known.
    show();
    // Centres the frame on the primary screen's available area, which excludes areas such as
    // taskbars.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    raise();
}

void ProgressDialog::setRange(int n) {
    if (progressBar == nullptr) {
        return;
    }
    // Showing the bar here means it appears only once a range is known, from 0 to n.
    progressBar->show();
    progressBar->setRange(0, n);
}

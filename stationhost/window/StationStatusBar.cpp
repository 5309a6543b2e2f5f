// The window's status bar with the wait progress.
#include "stationhost/window/StationStatusBar.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace stationhost {

// The label gets stretch 1 so it takes the free width. The progress bar is a permanent widget on
// the right, kept hidden until startWait.
StationStatusBar::StationStatusBar(QWidget* parent)
    : QStatusBar(parent), text_(new QLabel(this)), progress_(new QProgressBar(this)) {
    addWidget(text_, 1);
    progress_->setMinimumWidth(200);
    progress_->setMaximumWidth(300);
    progress_->setVisible(false);
    addPermanentWidget(progress_);
}

void StationStatusBar::setStatusText(const QString& text) {
    text_->setText(text);
}

QString StationStatusBar::statusText() const {
    return text_->text();
}

// The total is raised to at least 1 ms so the range is never empty. It is capped at the int
// maximum because QProgressBar takes int. For example, 2500 ms shows "wait 2.5 s".
void StationStatusBar::startWait(long long totalMs) {
    waiting_ = true;
    waitMs_ = std::max(totalMs, 1LL);
    progress_->setRange(0, static_cast<int>(std::min(waitMs_, 0x7fffffffLL)));
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("wait %1 s").arg(static_cast<double>(waitMs_) / 1000.0, 0, 'f', 1));
    progress_->setVisible(true);
}

// Reports outside a wait are ignored. Values are clamped to 0..waitMs_.
void StationStatusBar::waitElapsed(long long elapsedMs) {
    if (waiting_) {
        progress_->setValue(static_cast<int>(std::clamp(elapsedMs, 0LL, waitMs_)));
    }
}

// reset() clears the value, so the next startWait begins from an empty bar.
void StationStatusBar::endWait() {
    waiting_ = false;
    waitMs_ = 0;
    progress_->reset();
    progress_->setVisible(false);
}

} // namespace stationhost

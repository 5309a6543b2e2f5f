#pragma once
// The window's status bar: the profile's status text and the progress of a
// wait (its length, the time elapsed, its end).
#include <QStatusBar>

class QLabel;
class QProgressBar;

namespace stationhost {

class StationStatusBar : public QStatusBar {
public:
    explicit StationStatusBar(QWidget* parent = nullptr);

    // The profile's text; empty clears it.
    void setStatusText(const QString& text);
    QString statusText() const;
    void startWait(long long totalMs);
    // A late report never moves the bar past the end.
    void waitElapsed(long long elapsedMs);
    // Ends any wait display (the wait's end, a run that ended, a stop).
    void endWait();

    bool waiting() const { return waiting_; }
    QProgressBar* progressBar() const { return progress_; }

private:
    QLabel* text_;
    QProgressBar* progress_;
    bool waiting_ = false;
    long long waitMs_ = 0;
};

} // namespace stationhost

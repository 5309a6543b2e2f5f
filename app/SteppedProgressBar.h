#pragma once
// A progress bar that advances by a fixed step, the way the setup tabs show
// the progress of a read or write sequence: start with a step, step after
// each transaction, hide when done.
#include <QProgressBar>

class SteppedProgressBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

    // Back to the start with a new step, and shown.
    void start(int step);
    void setStep(int step) { step_ = step; }
    int step() const { return step_; }
    // Advances by the step; the position stops at the maximum.
    void stepIt();

private:
    int step_ = 10;
};

/*
 * Advances a progress bar by a fixed step, clamped at its maximum.
 */
#include "app/SteppedProgressBar.h"

#include <algorithm>

void SteppedProgressBar::start(int step) {
    step_ = step;
    setValue(minimum());
    show();
}

void SteppedProgressBar::stepIt() {
    setValue(std::min(maximum(), value() + step_));
}

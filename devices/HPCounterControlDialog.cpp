// The counter's buttons as a table over its commands.
#include "devices/HPCounterControlDialog.h"

namespace {

using Button = InstrumentCommandDialog::Button;
using D = HPCounterControlDialog;

// Each row ties a control id to the counter command it runs, such as 5 to 9 and 19 for the
// set-ups, 0 to measure, 4 to reset and 18 for the voltage. The two level buttons name levelField
// as their third field, and the others name -1.
constexpr Button buttons[] = {
    {D::timeIntervalButton, 5},
    {D::pulseExternalButton, 6},
    {D::pulseImmediateButton, 7},
    {D::frequencyButton, 8},
    {D::startStopButton, 9},
    {D::negativeWidthButton, 19},
    {D::measureButton, 0, "", -1, true},
    {D::resetButton, 4},
    {D::level1Button, 11, "", D::levelField},
    {D::level2Button, 12, "", D::levelField},
    {D::peakToPeakButton, 18, "", -1, true},
};

} // namespace

void HPCounterControlDialog::makeDialog(QWidget* parent, CObject* owner) {
    // The template name must match the dialog template whose control ids the Control enum lists.
    // valueDisplay and statusLine are the table's output controls.
    makeCommandDialog(parent, owner, "OSTRELTESTCOMMONCOMPS_DLG_HPCOUNTER_CONTROL", buttons, valueDisplay,
                      statusLine);
}

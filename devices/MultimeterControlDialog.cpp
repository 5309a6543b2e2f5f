// The multimeter's buttons as a table over its commands.
#include "devices/MultimeterControlDialog.h"

namespace {

using Button = InstrumentCommandDialog::Button;
using D = MultimeterControlDialog;

// Each entry pairs a control id with a command number and, where given, the command's text;
// display on and off share command 8 and differ only by "1" and "0".
constexpr Button buttons[] = {
    {D::dcVoltsButton, 5},
    {D::dcCurrentButton, 6},
    {D::acVoltsButton, 9, "AC"},
    {D::acCurrentButton, 11, "AC"},
    {D::resistanceButton, 17},
    {D::readButton, 0, "", -1, true},
    {D::rippleButton, 12, "", -1, true},
    {D::displayOnButton, 8, "1"},
    {D::displayOffButton, 8, "0"},
    {D::resetButton, 4},
};

} // namespace

// The button table and the ids of the value display and status line go to the shared
// command-dialog builder under this template name.
void MultimeterControlDialog::makeDialog(QWidget* parent, CObject* owner) {
    makeCommandDialog(parent, owner, "OSTRELTESTCOMMONCOMPS_DLG_MULTIMETER_CONTROL", buttons, valueDisplay,
                      statusLine);
}

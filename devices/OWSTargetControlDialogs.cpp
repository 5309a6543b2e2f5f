// Control dialogs and pop-ups of the output-wire programming targets.
#include "devices/OWSTargetControlDialogs.h"

#include "devices/DeviceResources.h"
#include "devices/OWSTargetHVDO.h"
#include "devices/OWSTargetXVDO.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "platform/ui/QtText.h"

#include <QListWidget>
#include <QPushButton>

#include <string>

using namespace owsdialog;

namespace {

// Looks up the named template; if it is not found, the error text is reported and false is
// returned, otherwise the result of createFromTemplate is returned.
bool buildFromTemplate(BaseDialog& dialog, const std::string& name) {
    std::string error;
    const auto dialogTemplate = stationdevices::deviceDialogTemplate(name, error);
    if (!dialogTemplate) {
        platform::report(error);
        return false;
    }
    return dialog.createFromTemplate(*dialogTemplate);
}

// A control that is not there reads as empty text, and numberOf then parses that empty text.
std::string textOf(const QWidget& dialog, int id) {
    const QWidget* control = platform::ui::findControl(dialog, id);
    return control != nullptr ? platform::ui::controlText(*control) : std::string();
}

// Writing to a control that is not there does nothing, so a template without the control does not
// fail.
void setText(QWidget& dialog, int id, const std::string& text) {
    if (QWidget* control = platform::ui::findControl(dialog, id))
        platform::ui::setControlText(*control, text);
}

double numberOf(const QWidget& dialog, int id) {
    return platform::parseLeadingDouble(textOf(dialog, id));
}

// The format must take exactly one double, as in "%.3f".
void setNumber(QWidget& dialog, int id, const char* format, double value) {
    setText(dialog, id, platform::formatC(format, value));
}

// Hides each listed control that exists and skips ids the template lacks.
void hideControls(QWidget& dialog, std::initializer_list<int> ids) {
    for (int id : ids) {
        if (QWidget* control = platform::ui::findControl(dialog, id))
            control->hide();
    }
}

// Connects only when the control exists and is a QPushButton; with the dialog as context, the
// connection ends when the dialog is destroyed.
template <class Handler> void onClick(QWidget& dialog, int id, Handler handler) {
    if (auto* button = platform::ui::findControlAs<QPushButton>(dialog, id))
        QObject::connect(button, &QPushButton::clicked, &dialog, handler);
}

std::string workingImageText(OWSTargetXVDO& target) {
    std::string text;
    target.getEepromImageText(OWSTargetXVDO::workingImage, text);
    return text;
}

} // namespace

// ---- 376 calculate ----

OWSTargetXVDOCalculateDialog::OWSTargetXVDOCalculateDialog(OWSTargetXVDO& target, bool twoOutputs,
                                                           QWidget* parent)
    : BaseDialog(376, parent), target_(target), twoOutputs_(twoOutputs) {
    // The template result is ignored, so the fields below are filled even when the template
    // failed.
    buildFromTemplate(*this, "376");
    double a = 0;
    double b = 0;
    double c = 0;
    double d = 0;
    if (twoOutputs_) {
        target_.getDisplacementSetpointsDual(a, b, c, d);
        setNumber(*this, calcStart2, "%.3f", c);
        setNumber(*this, calcSpan2, "%.3f", d);
    } else {
        target_.getDisplacementSetpoints(a, b);
        // With one output, the second output's fields and the third and fourth null fields are
        // hidden.
        hideControls(*this, {calcStart2, calcSpan2, calcFrom2, calcTo2, calcNull3, calcNull4});
    }
    setNumber(*this, calcStart1, "%.3f", a);
    setNumber(*this, calcSpan1, "%.3f", b);
    if (twoOutputs_) {
        // a to d are reused: the displacement values are already shown, and the analog setpoints
        // overwrite them.
        target_.getAnalogSetpointsDual(a, b, c, d);
        setNumber(*this, calcFrom2, "%.4f", c);
        setNumber(*this, calcTo2, "%.4f", d);
    } else {
        target_.getAnalogSetpoints(a, b);
    }
    setNumber(*this, calcFrom1, "%.4f", a);
    setNumber(*this, calcTo1, "%.4f", b);
    setText(*this, calcOutputType, std::to_string(target_.getOutputType()));
    setText(*this, calcImage, workingImageText(target_));
    onClick(*this, calcRun, [this] { calculate(); });
    onClick(*this, calcWrite, [this] { write(); });
}

// The output type goes first; if the target refuses it, showResult(0) shows the target's message
// and no setpoint is written or calculated.
int OWSTargetXVDOCalculateDialog::calculate() {
    if (target_.setOutputType(platform::parseLeadingInt(textOf(*this, calcOutputType))) != 1) {
        showResult(0);
        return 0;
    }
    // Setpoints come from the fields as the operator left them, not from the values shown at
    // construction, and then calculateAnalog runs on them.
    if (twoOutputs_) {
        target_.setDisplacementSetpointsDual(numberOf(*this, calcStart1), numberOf(*this, calcSpan1),
                                             numberOf(*this, calcStart2), numberOf(*this, calcSpan2));
        target_.setAnalogSetpointsDual(numberOf(*this, calcFrom1), numberOf(*this, calcTo1),
                                       numberOf(*this, calcFrom2), numberOf(*this, calcTo2));
    } else {
        target_.setDisplacementSetpoints(numberOf(*this, calcStart1), numberOf(*this, calcSpan1));
        target_.setAnalogSetpoints(numberOf(*this, calcFrom1), numberOf(*this, calcTo1));
    }
    const int ok = target_.calculateAnalog();
    showResult(ok);
    return ok;
}

// Writes what the last calculation produced; the null fields and the image are refreshed whatever
// the result.
int OWSTargetXVDOCalculateDialog::write() {
    const int ok = target_.writeTrimParameters();
    showResult(ok);
    return ok;
}

void OWSTargetXVDOCalculateDialog::showResult(int ok) {
    // The null times in microseconds: offset and gain time of the output, or
    // of both outputs.
    const owstrim::OffsetGain first = target_.getOffsetGain(1);
    // The second output is read even with one output, but only two-output targets show it.
    const owstrim::OffsetGain second = target_.getOffsetGain(2);
    if (twoOutputs_) {
        // Two outputs fill the four fields as output 1 offset, output 2 offset, output 1 gain,
        // output 2 gain; for example, an offset of 0.0000125 s shows as "12.50 (YC null)".
        setNumber(*this, calcNull1, "%.2f (YC null)", first.offset * 1e6);
        setNumber(*this, calcNull2, "%.2f (YC2 null)", second.offset * 1e6);
        setNumber(*this, calcNull3, "%.2f (YT null)", first.gain * 1e6);
        setNumber(*this, calcNull4, "%.2f (YG null)", second.gain * 1e6);
    } else {
        setNumber(*this, calcNull1, "%.2f (QB null)", first.offset * 1e6);
        setNumber(*this, calcNull2, "%.2f (QK null)", first.gain * 1e6);
    }
    setText(*this, calcImage, workingImageText(target_));
    // The message is cleared on success; otherwise it shows the target's last message.
    setText(*this, calcMessage, ok == 1 ? std::string() : target_.lastMessage());
}

// ---- 377 correct ----

OWSTargetXVDOCorrectDialog::OWSTargetXVDOCorrectDialog(OWSTargetXVDO& target, bool twoOutputs,
                                                       QWidget* parent)
    : BaseDialog(377, parent), target_(target), twoOutputs_(twoOutputs) {
    // Two-output targets start the output field at "1"; one-output targets hide it.
    buildFromTemplate(*this, "377");
    if (twoOutputs_)
        setText(*this, corrOutput, "1");
    else
        hideControls(*this, {corrOutput});
    setText(*this, corrImage, workingImageText(target_));
    onClick(*this, corrRun, [this] { correct(); });
}

int OWSTargetXVDOCorrectDialog::correct() {
    const double measuredStart = numberOf(*this, corrMeasuredStart);
    const double measuredEnd = numberOf(*this, corrMeasuredEnd);
    // The output number is parsed from its field only for two-output targets.
    const int ok = twoOutputs_ ? target_.correctDual(measuredStart, measuredEnd,
                                                     platform::parseLeadingInt(textOf(*this, corrOutput)))
                               : target_.correct(measuredStart, measuredEnd);
    // The image is refreshed whether or not the correction succeeded.
    setText(*this, corrImage, workingImageText(target_));
    setText(*this, corrMessage, ok == 1 ? std::string() : target_.lastMessage());
    return ok;
}

// ---- 379 mass program ----

OWSTargetXVDOMassProgramDialog::OWSTargetXVDOMassProgramDialog(OWSTargetXVDO& target,
                                                               OWSTargetHVDO* twoOutputTarget,
                                                               QWidget* parent)
    : BaseDialog(379, parent), target_(target), hvdo_(twoOutputTarget) {
    buildFromTemplate(*this, "379");
    setText(*this, massCount, "0");
    onClick(*this, massRun, [this] { programOne(); });
}

void OWSTargetXVDOMassProgramDialog::log(const std::string& line) {
    if (auto* list = platform::ui::findControlAs<QListWidget>(*this, massLog))
        list->addItem(platform::ui::toQString(line));
}

// The log names the sensor "serial <text>", or just "sensor" when the serial field is empty.
int OWSTargetXVDOMassProgramDialog::programOne() {
    const std::string serial = textOf(*this, massSerial);
    const std::string name = serial.empty() ? std::string("sensor") : "serial " + serial;
    // Each sensor is new to the link: the whole image, not only what changed.
    const bool ok = target_.writeEepromImage(OWSTargetXVDO::workingImage) == 1 &&
                    (hvdo_ == nullptr || hvdo_->writeHardwareControlByte() == 1) &&
                    target_.writeModelNumber(textOf(*this, massModel)) == 1 &&
                    target_.writeSerialNumber(serial) == 1 &&
                    target_.writeDateTested(textOf(*this, massDate)) == 1 &&
                    target_.programFactoryBackup() == 1 && target_.verifyFactoryBackup() == 1;
    // The && chain stops at the first failed step, so if the model number is refused, the serial,
    // date and factory backup are not written; the hardware byte is written only when a two-output
    // target was given.
    if (!ok) {
        log(name + ": " + target_.lastMessage());
        setText(*this, massMessage, target_.lastMessage());
        return 0;
    }
    // Counts only successful sensors during this dialog's lifetime.
    ++programmed_;
    log(name + ": programmed");
    setText(*this, massMessage, std::string());
    setText(*this, massCount, std::to_string(programmed_));
    // Advances the serial field for the next sensor: "00001234" becomes "1235"; at 99999999 the
    // next number passes the limit, so the field is left unchanged.
    if (!serial.empty() && serial.size() <= 8) {
        // Serial numbers are at most eight digits, so this cannot overflow.
        const unsigned long next = std::stoul(serial) + 1;
        if (next <= 99999999UL)
            setText(*this, massSerial, std::to_string(next));
    }
    return 1;
}

// ---- the control dialogs ----

OWSTargetControlDialog::OWSTargetControlDialog(const char* templateName, bool twoOutputs)
    : templateName_(templateName), twoOutputs_(twoOutputs) {}

// LVDO uses the one-output layout.
OWSTargetLVDOControlDialog::OWSTargetLVDOControlDialog()
    : OWSTargetControlDialog("OSTRELTESTCOMMONCOMPS_DLG_OWS_CONTROL_LVDO", false) {}

// HVDO uses the two-output layout, with charge pump, hardware byte and shortest cycle.
OWSTargetHVDOControlDialog::OWSTargetHVDOControlDialog()
    : OWSTargetControlDialog("OSTRELTESTCOMMONCOMPS_DLG_OWS_CONTROL_HVDO", true) {}

void OWSTargetControlDialog::makeDialog(QWidget* parent, CObject* owner) {
    // An owner that is not an OWSTargetXVDO leaves target_ null, and every action then returns 0
    // or does nothing.
    target_ = dynamic_cast<OWSTargetXVDO*>(owner);
    if (parent != nullptr)
        setParent(parent, windowFlags() | Qt::Dialog);
    // If the template fails, nothing is translated, wired or filled.
    if (!buildFromTemplate(*this, templateName_))
        return;
    translate();
    wireButtons();
    update();
}

void OWSTargetControlDialog::wireButtons() {
    onClick(*this, ctlReadWorking, [this] { readWorkingImage(); });
    onClick(*this, ctlWriteIncremental, [this] { writeWorkingImage(true); });
    onClick(*this, ctlWriteFull, [this] { writeWorkingImage(false); });
    onClick(*this, ctlSetImageText, [this] { applyWorkingImageText(); });
    onClick(*this, ctlReadBackup, [this] { readBackupImage(); });
    onClick(*this, ctlProgramBackup, [this] { programBackup(); });
    onClick(*this, ctlVerifyBackup, [this] { verifyBackup(); });
    onClick(*this, ctlSetCycleTime, [this] { applyCycleTime(); });
    onClick(*this, ctlWriteHardwareByte, [this] { writeHardwareByte(); });
    // Only writes the shortest cycle time into the field, in milliseconds; the target changes only
    // when the cycle time is set.
    onClick(*this, ctlShortestCycle, [this] {
        if (target_ != nullptr)
            setNumber(*this, ctlCycleTime, "%.3f", target_->calculateCycletime() * 1e3);
    });
    // Pop-ups are created on first use and then reused.
    onClick(*this, ctlCalculate, [this] {
        if (auto* dialog = calculateDialog())
            dialog->show();
    });
    onClick(*this, ctlCorrect, [this] {
        if (auto* dialog = correctDialog())
            dialog->show();
    });
    onClick(*this, ctlMassProgram, [this] {
        if (auto* dialog = massProgramDialog())
            dialog->show();
    });
    // One-output targets hide the charge pump, hardware byte and shortest cycle controls.
    if (!twoOutputs_)
        hideControls(*this, {ctlChargePump, ctlWriteHardwareByte, ctlShortestCycle});
}

void OWSTargetControlDialog::update() {
    if (target_ == nullptr)
        return;
    std::string text;
    target_->getEepromImageText(OWSTargetXVDO::workingImage, text);
    setText(*this, ctlWorkingImage, text);
    target_->getEepromImageText(OWSTargetXVDO::backupImage, text);
    setText(*this, ctlBackupImage, text);
    // The target's cycle time in seconds is shown in milliseconds: 0.0025 becomes "2.500".
    setNumber(*this, ctlCycleTime, "%.3f", target_->getCycleTime() * 1e3);
}

// Callers check target_ before calling, since the message is read from the target on failure.
int OWSTargetControlDialog::report(int ok) {
    update();
    setText(*this, ctlMessage, ok == 1 ? std::string() : target_->lastMessage());
    return ok;
}

int OWSTargetControlDialog::readWorkingImage() {
    return target_ == nullptr ? 0 : report(target_->readEepromImage(OWSTargetXVDO::workingImage));
}

int OWSTargetControlDialog::writeWorkingImage(bool incremental) {
    if (target_ == nullptr)
        return 0;
    return report(target_->writeEepromImage(incremental ? OWSTargetXVDO::incrementalWorkingImage
                                                        : OWSTargetXVDO::workingImage));
}

int OWSTargetControlDialog::applyWorkingImageText() {
    if (target_ == nullptr)
        return 0;
    const std::string text = textOf(*this, ctlWorkingImage);
    const int ok = target_->setEepromImageText(OWSTargetXVDO::workingImage, text);
    setText(*this, ctlMessage, ok == 1 ? std::string() : target_->lastMessage());
    if (ok == 1)
        update(); // a refused text stays in the field for the operator to mend
    return ok;
}

int OWSTargetControlDialog::readBackupImage() {
    return target_ == nullptr ? 0 : report(target_->readEepromImage(OWSTargetXVDO::backupImage));
}

int OWSTargetControlDialog::programBackup() {
    return target_ == nullptr ? 0 : report(target_->programFactoryBackup());
}

int OWSTargetControlDialog::verifyBackup() {
    return target_ == nullptr ? 0 : report(target_->verifyFactoryBackup());
}

int OWSTargetControlDialog::applyCycleTime() {
    if (target_ == nullptr)
        return 0;
    // The field is in milliseconds, so "2.5" sets 0.0025.
    return report(target_->setCycleTime(numberOf(*this, ctlCycleTime) / 1e3));
}

int OWSTargetControlDialog::writeHardwareByte() {
    if (target_ == nullptr || !twoOutputs_)
        return 0;
    // If the charge pump count is refused, report(0) shows the reason and the hardware byte is not
    // written.
    if (target_->setChargePumpStages(platform::parseLeadingInt(textOf(*this, ctlChargePump))) != 1)
        return report(0);
    return report(target_->writeHardwareControlByte());
}

OWSTargetXVDOCalculateDialog* OWSTargetControlDialog::calculateDialog() {
    if (calculate_ == nullptr && target_ != nullptr)
        calculate_ = new OWSTargetXVDOCalculateDialog(*target_, twoOutputs_, this);
    return calculate_;
}

OWSTargetXVDOCorrectDialog* OWSTargetControlDialog::correctDialog() {
    if (correct_ == nullptr && target_ != nullptr)
        correct_ = new OWSTargetXVDOCorrectDialog(*target_, twoOutputs_, this);
    return correct_;
}

OWSTargetXVDOMassProgramDialog* OWSTargetControlDialog::massProgramDialog() {
    if (massProgram_ == nullptr && target_ != nullptr)
        massProgram_ = new OWSTargetXVDOMassProgramDialog(
            *target_, twoOutputs_ ? dynamic_cast<OWSTargetHVDO*>(target_) : nullptr, this);
    return massProgram_;
}

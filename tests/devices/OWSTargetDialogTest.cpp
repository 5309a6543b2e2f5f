// The programming targets' control dialogs and pop-ups as real widgets on
// the offscreen platform, pressed like an operator presses them, with the
// sensor firmware in process at the end of the link.
#include "devices/OWSTargetControlDialogs.h"
#include "devices/OWSTargetHVDO.h"
#include "devices/OWSTargetLVDO.h"
#include "electronics/FirmwareLink.h"

#include "core/HostStrings.h"
#include "platform/Numbers.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/QtText.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

using electronicstest::FirmwareLink;
using namespace owsdialog;

namespace {

// EXPECT rather than ASSERT lets the helper return a value: a missing control records a failure
// and yields an empty string.
std::string textOf(const QWidget& dialog, int id) {
    const QWidget* control = platform::ui::findControl(dialog, id);
    EXPECT_NE(control, nullptr) << "control " << id;
    return control != nullptr ? platform::ui::controlText(*control) : std::string();
}

// Sets the text through the platform layer, the way an operator's typing would, before a button is
// pressed.
void type(QWidget& dialog, int id, const std::string& text) {
    QWidget* control = platform::ui::findControl(dialog, id);
    ASSERT_NE(control, nullptr) << "control " << id;
    platform::ui::setControlText(*control, text);
}

void press(QWidget& dialog, int id) {
    auto* button = platform::ui::findControlAs<QPushButton>(dialog, id);
    ASSERT_NE(button, nullptr) << "button " << id;
    button->click();
}

// False both for a hidden control and for a missing one.
bool shown(const QWidget& dialog, int id) {
    const QWidget* control = platform::ui::findControl(dialog, id);
    return control != nullptr && !control->isHidden();
}

// Fourteen four-digit hex groups, two bytes each, make the 28 image bytes. Each group is stored
// low byte first, so the first byte written is 0x9F.
constexpr const char* firstExample = "009F,0178,00A0,0100,0170,03B1,0170,03B1,0451,0861,0451,0861,3E80,01DF";

class OneOutputDialogs : public ::testing::Test {
protected:
    // The target is reset and bound to the in-process link before the dialog is built on it.
    void SetUp() override {
        target.reset();
        target.init(&link);
        dialog.makeDialog(nullptr, &target);
    }
    // The first worked example through the calculate pop-up.
    OWSTargetXVDOCalculateDialog& calculateFirstExample() {
        OWSTargetXVDOCalculateDialog& calc = *dialog.calculateDialog();
        type(calc, calcStart1, "50");
        type(calc, calcSpan1, "300");
        type(calc, calcFrom1, "0");
        type(calc, calcTo1, "10");
        // Output type 11, the type the target reports after reset.
        type(calc, calcOutputType, "11");
        press(calc, calcRun);
        return calc;
    }

    FirmwareLink link;
    OWSTargetLVDO target;
    OWSTargetLVDOControlDialog dialog;
};

TEST_F(OneOutputDialogs, CalculateShowsNullTimesAndWritesTheImage) {
    OWSTargetXVDOCalculateDialog& calc = calculateFirstExample();
    // The window title is compared exactly as the dialog sets it.
    EXPECT_EQ(calc.windowTitle().toStdString(), "*Calcuate EEPROM Values");
    // P = 14.0128585 us, G = 72.1523267 us (worked in the arithmetic tests).
    EXPECT_EQ(textOf(calc, calcNull1), "14.01 (QB null)");
    EXPECT_EQ(textOf(calc, calcNull2), "72.15 (QK null)");
    // A one-output target hides the third null time and the second output's fields.
    EXPECT_FALSE(shown(calc, calcNull3));
    EXPECT_FALSE(shown(calc, calcStart2));
    EXPECT_EQ(textOf(calc, calcImage), firstExample);
    EXPECT_EQ(textOf(calc, calcMessage), "");
    press(calc, calcWrite);
    // Write sends the 28 bytes from 0x10 through 0x2B: 0x9F first, and the last group's high byte
    // 0x01 last.
    EXPECT_EQ(link.firmware.eeprom(0x10), 0x9F);
    EXPECT_EQ(link.firmware.eeprom(0x2B), 0x01);
    // The control dialog shows what the target now holds.
    dialog.update();
    EXPECT_EQ(textOf(dialog, ctlWorkingImage), firstExample);
    // The cycle-time group 3E80 is 16000 counts; at 8 MHz that is 2 ms, shown in milliseconds with
    // three decimals.
    EXPECT_EQ(textOf(dialog, ctlCycleTime), "2.000");

    // Equal output values: the window check refuses, the image stays.
    type(calc, calcTo1, "0");
    press(calc, calcRun);
    // The refusal message ends with the image that was kept.
    EXPECT_EQ(textOf(calc, calcMessage), hostString(1093) + ": " + firstExample);
    EXPECT_EQ(textOf(calc, calcImage), firstExample);
    // An output type without a converter is refused before anything changes.
    type(calc, calcOutputType, "7");
    press(calc, calcRun);
    // The message names the refused type, and the target keeps type 11.
    EXPECT_EQ(textOf(calc, calcMessage), hostString(179) + ": output type 7");
    EXPECT_EQ(target.getOutputType(), 11);
}

TEST_F(OneOutputDialogs, CorrectRebuildsTheImageOrSaysWhyNot) {
    calculateFirstExample();
    OWSTargetXVDOCorrectDialog& corr = *dialog.correctDialog();
    // The output selector is hidden for a one-output target.
    EXPECT_FALSE(shown(corr, corrOutput));
    type(corr, corrMeasuredStart, "0.1");
    type(corr, corrMeasuredEnd, "9.8");
    press(corr, corrRun);
    EXPECT_EQ(textOf(corr, corrMessage), "");
    const std::string corrected = "009F,0178,00A0,0100,017C,03AC,017C,03AC,044C,085C,044C,085C,3E80,01DF";
    // Groups five to twelve of the image differ from firstExample; the rest are unchanged.
    EXPECT_EQ(textOf(corr, corrImage), corrected);
    // Measured outputs that are equal leave no window: refused, image kept.
    type(corr, corrMeasuredEnd, "0.1");
    press(corr, corrRun);
    EXPECT_EQ(textOf(corr, corrMessage), hostString(1093) + ": " + corrected);
    EXPECT_EQ(textOf(corr, corrImage), corrected);
}

TEST_F(OneOutputDialogs, MassProgrammingGoesFromSensorToSensor) {
    calculateFirstExample();
    OWSTargetXVDOMassProgramDialog& mass = *dialog.massProgramDialog();
    EXPECT_EQ(mass.windowTitle().toStdString(), "*mass program");
    type(mass, massModel, "ab12");
    type(mass, massSerial, "99");
    type(mass, massDate, "2014/3/5");
    press(mass, massRun);
    EXPECT_EQ(textOf(mass, massMessage), "");
    // After a good run the count goes up and the serial field moves on to the next number.
    EXPECT_EQ(textOf(mass, massCount), "1");
    EXPECT_EQ(textOf(mass, massSerial), "100");
    const OwsSensorFirmware first = link.firmware;
    // The model number is stored upper case at 0x48, and the serial's low byte, 99, at 0x07.
    EXPECT_EQ(first.eeprom(0x48), 'A');
    EXPECT_EQ(first.eeprom(0x07), 99);
    EXPECT_EQ(first.eeprom(0x03), 0x11);
    EXPECT_EQ(first.eeprom(0x10), 0x9F); // working image
    EXPECT_EQ(first.eeprom(0x2C), 0x9F); // its backup

    // The next sensor on the wire is erased: it gets the whole image too.
    link.firmware = OwsSensorFirmware();
    press(mass, massRun);
    EXPECT_EQ(textOf(mass, massCount), "2");
    EXPECT_EQ(link.firmware.eeprom(0x07), 100);
    // Both images, 0x10 through 0x47, match the first sensor's byte for byte.
    for (int address = 0x10; address < 0x48; ++address)
        EXPECT_EQ(link.firmware.eeprom(address), first.eeprom(address)) << address;

    // A sensor that refuses a byte is not counted and keeps its serial number.
    link.firmware = OwsSensorFirmware();
    // Scripts the sensor's answer to the write of 0x9F at address 0x10, the image's first byte, as
    // a refusal.
    link.scripted.push_back(std::string("E\x00\x10\x9F\x15", 5));
    press(mass, massRun);
    EXPECT_EQ(textOf(mass, massCount), "2");
    // Serial 100 was used by the second run; a failed run does not advance the field, so the next
    // press tries 101 again.
    EXPECT_EQ(textOf(mass, massSerial), "101");
    const std::string refused = hostString(1142) + ": " + hostString(1149) + ": " + hostString(1117);
    EXPECT_EQ(textOf(mass, massMessage), refused);
    auto* log = platform::ui::findControlAs<QListWidget>(mass, massLog);
    ASSERT_NE(log, nullptr);
    // The log has one line per press, including the refused one.
    ASSERT_EQ(log->count(), 3);
    EXPECT_EQ(log->item(0)->text().toStdString(), "serial 99: programmed");
    EXPECT_EQ(log->item(2)->text().toStdString(), "serial 101: " + refused);
}

TEST_F(OneOutputDialogs, ControlDialogReadsWritesAndTakesImageTexts) {
    // A working image never read or set shows as FFFF in every group.
    EXPECT_EQ(textOf(dialog, ctlWorkingImage),
              "FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF");
    // The charge-pump field is shown only for the two-output target.
    EXPECT_FALSE(shown(dialog, ctlChargePump));
    // A text typed in becomes the working image; a short one is refused and
    // stays in the field.
    type(dialog, ctlWorkingImage, firstExample);
    press(dialog, ctlSetImageText);
    EXPECT_EQ(textOf(dialog, ctlMessage), "");
    EXPECT_EQ(textOf(dialog, ctlCycleTime), "2.000");
    // The full text is 69 characters (14 groups of 4 plus 13 commas), so 68 drops the last digit.
    const std::string shortText = std::string(firstExample).substr(0, 68);
    type(dialog, ctlWorkingImage, shortText);
    press(dialog, ctlSetImageText);
    EXPECT_EQ(textOf(dialog, ctlMessage), formatHostMessage(1147, shortText));
    // A refused text stays in the field so it can be edited.
    EXPECT_EQ(textOf(dialog, ctlWorkingImage), shortText);

    press(dialog, ctlWriteFull);
    EXPECT_EQ(link.firmware.eeprom(0x10), 0x9F);
    type(dialog, ctlCycleTime, "3");
    press(dialog, ctlSetCycleTime);
    press(dialog, ctlWriteIncremental);
    // 3 ms is 24000 = 0x5DC0: the low byte 0xC0 goes to 0x28 and the high byte 0x5D to 0x29, as
    // bytes 24 and 25 of the image.
    EXPECT_EQ(link.firmware.eeprom(0x28), 0xC0);
    EXPECT_EQ(link.firmware.eeprom(0x29), 0x5D);
    press(dialog, ctlProgramBackup);
    press(dialog, ctlVerifyBackup);
    EXPECT_EQ(textOf(dialog, ctlMessage), "");
    // Clearing the backup's first byte turns its first group from 009F into 0000, which the verify
    // shows in the backup field.
    link.firmware.setEeprom(0x2C, 0x00);
    press(dialog, ctlVerifyBackup);
    EXPECT_NE(textOf(dialog, ctlMessage).find(hostString(1118)), std::string::npos);
    EXPECT_EQ(textOf(dialog, ctlBackupImage).substr(0, 4), "0000");
}

TEST(TwoOutputDialogs, CalculateShowsFourNullTimesAndTheChargePumpIsWritten) {
    FirmwareLink link;
    OWSTargetHVDO target;
    target.reset();
    target.init(&link);
    OWSTargetHVDOControlDialog dialog;
    dialog.makeDialog(nullptr, &target);
    OWSTargetXVDOCalculateDialog& calc = *dialog.calculateDialog();
    // Output 2 covers the same positions with its output falling from 10 to 0.
    const std::pair<int, const char*> fields[] = {{calcStart1, "50"}, {calcSpan1, "300"}, {calcFrom1, "0"},
                                                  {calcTo1, "10"},    {calcStart2, "50"}, {calcSpan2, "300"},
                                                  {calcFrom2, "10"},  {calcTo2, "0"}};
    for (const auto& [id, text] : fields)
        type(calc, id, text);
    press(calc, calcRun);
    EXPECT_EQ(textOf(calc, calcMessage), "");
    // Worked in the target tests: P1 = -8.185 us, P2 = -47.105 us, G = 228.770 us.
    EXPECT_EQ(textOf(calc, calcNull1), "-8.19 (YC null)");
    EXPECT_EQ(textOf(calc, calcNull2), "-47.10 (YC2 null)");
    EXPECT_EQ(textOf(calc, calcNull3), "228.77 (YT null)");
    EXPECT_EQ(textOf(calc, calcNull4), "228.77 (YG null)");
    EXPECT_EQ(textOf(calc, calcImage),
              "0218,02F1,0219,0279,0238,095E,0100,0826,09FE,0E0E,08C6,0E0E,3E80,015A");

    // Correct output 2 only.
    OWSTargetXVDOCorrectDialog& corr = *dialog.correctDialog();
    ASSERT_TRUE(shown(corr, corrOutput));
    // Output 1's values are kept so the test can check that correcting output 2 leaves them alone.
    const auto before = target.getOffsetGain(1);
    type(corr, corrMeasuredStart, "9.8");
    type(corr, corrMeasuredEnd, "0.3");
    type(corr, corrOutput, "2");
    press(corr, corrRun);
    EXPECT_EQ(textOf(corr, corrMessage), "");
    EXPECT_EQ(target.getOffsetGain(1).offset, before.offset);

    // Two stages store code 0x02 at 0x08. Three stages are refused with the value in the message,
    // and the byte stays 0x02.
    type(dialog, ctlChargePump, "2");
    press(dialog, ctlWriteHardwareByte);
    EXPECT_EQ(link.firmware.eeprom(0x08), 0x02);
    type(dialog, ctlChargePump, "3");
    press(dialog, ctlWriteHardwareByte);
    EXPECT_EQ(textOf(dialog, ctlMessage), formatHostMessage(1203, 3));
    EXPECT_EQ(link.firmware.eeprom(0x08), 0x02);
    press(dialog, ctlShortestCycle);
    // The shortest-cycle button fills the field with `calculateCycletime` in milliseconds, three
    // decimals.
    EXPECT_EQ(textOf(dialog, ctlCycleTime), platform::formatC("%.3f", target.calculateCycletime() * 1e3));
}

} // namespace

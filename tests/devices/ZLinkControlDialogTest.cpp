// The wireless Modbus I/O dialog on the offscreen platform, with the
// component on libmodbus as the slave: input boxes red for on and green for
// off, repainted only when their input changed; the voltage in large print;
// the check boxes switching coils 0 and 1; the 333 ms timer doing the same.
#include "ModbusSlavePeer.h"
#include "SerialFixture.h"

#include "devices/ZLinkControlDialog.h"
#include "devices/ZLinxWirelessComponent.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/DialogUnits.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>

using namespace devicestest;

namespace {

// COM12 is mapped to the pty slave of the Modbus peer.
constexpr int com = 12;

class ZLinkDialog : public SerialStation {
protected:
    // Input register 4 is set before init and before the dialog is built. The expectations below
    // read 500 as "23.5" and 1000 as "47.0".
    void SetUp() override {
        SerialStation::SetUp();
        ASSERT_TRUE(peer.ready());
        peer.setInputRegister(4, 500);
        mapPort(com, peer.slavePath());
        configure(component, "\"COMPort\"=" + dword(com) + "\n\"DICount\"=" + dword(8) +
                                 "\n\"DOCount\"=" + dword(2) + "\n");
        component.init();
        ASSERT_EQ(component.isOK(), 1);
        // The dynamic_cast gives access to inputBox and recolourCount. A dialog of any other type
        // becomes nullptr, which the next assertion catches.
        dialog.reset(dynamic_cast<ZLinkControlDialog*>(component.getControlDialog()));
        ASSERT_NE(dialog, nullptr);
        dialog->makeDialog(nullptr, &component);
    }
    // The dialog was made on `component`, so it is destroyed before the component is shut down.
    void TearDown() override {
        dialog.reset();
        component.shutDown();
        SerialStation::TearDown();
    }

    std::string text(int control) {
        QWidget* widget = platform::ui::findControl(*dialog, control);
        EXPECT_NE(widget, nullptr) << control;
        // A missing control gives an empty string after the failure above is recorded, so the test
        // goes on instead of dereferencing null.
        return widget != nullptr ? platform::ui::controlText(*widget) : std::string();
    }
    std::vector<std::uint32_t> colours() {
        std::vector<std::uint32_t> out;
        for (int i = 0; i < ZLinkControlDialog::inputBoxCount; ++i) {
            out.push_back(dialog->inputBox(i).getBackColor());
        }
        return out;
    }
    // How often each of the eight input boxes has been repainted so far.
    std::vector<int> recolours() {
        std::vector<int> out;
        for (int i = 0; i < ZLinkControlDialog::inputBoxCount; ++i) {
            out.push_back(dialog->recolourCount(i));
        }
        return out;
    }

    // The peer answers as Modbus slave 247.
    ModbusSlavePeer peer{247};
    ZLinxWirelessComponent component;
    std::unique_ptr<ZLinkControlDialog> dialog;
};

TEST_F(ZLinkDialog, BoxesAreRecolouredOnlyWhenTheirInputChanged) {
    const std::uint32_t r = colorRed;
    const std::uint32_t g = colorGreen;
    for (int i : {0, 3, 7}) {
        peer.setInput(i, true);
    }
    // Captions from the template, before any tick.
    for (int i = 0; i < ZLinkControlDialog::inputBoxCount; ++i) {
        // Box captions run from "1" to "8", one above the box index.
        EXPECT_EQ(text(ZLinkControlDialog::firstInputBox + i), std::to_string(i + 1));
    }
    dialog->refresh();
    EXPECT_EQ(colours(), (std::vector<std::uint32_t>{r, g, g, r, g, g, g, r}));
    // The first refresh paints all eight boxes once, even those that show off.
    EXPECT_EQ(recolours(), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(text(ZLinkControlDialog::voltageDisplay), "23.5");

    dialog->refresh(); // nothing changed: nothing repainted
    EXPECT_EQ(recolours(), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));

    peer.setInput(3, false);
    peer.setInput(5, true);
    peer.setInputRegister(4, 1000);
    dialog->refresh();
    EXPECT_EQ(colours(), (std::vector<std::uint32_t>{r, g, g, g, g, r, g, r}));
    // After inputs 3 and 5 change, only boxes 3 and 5 reach a count of 2; the six unchanged boxes
    // stay at 1.
    EXPECT_EQ(recolours(), (std::vector<int>{1, 1, 1, 2, 1, 2, 1, 1}));
    EXPECT_EQ(text(ZLinkControlDialog::voltageDisplay), "47.0");
}

TEST_F(ZLinkDialog, VoltageIsShownInLargePrint) {
    QWidget* voltage = platform::ui::findControl(*dialog, ZLinkControlDialog::voltageDisplay);
    ASSERT_NE(voltage, nullptr);
    // 18 points as the dialog fonts are sized (pixels at the screen's resolution), in Arial's stand-in.
    const QFont wanted = platform::ui::dialogFont("Arial", 18);
    EXPECT_EQ(voltage->font().pixelSize(), wanted.pixelSize());
    EXPECT_EQ(voltage->font().family(), wanted.family());
    EXPECT_GT(voltage->font().pixelSize(), platform::ui::dialogFont("Arial", 8).pixelSize());
}

TEST_F(ZLinkDialog, CheckBoxesSwitchTheirCoil) {
    struct Case {
        int control;
        int coil;
    };
    for (const Case& c :
         {Case{ZLinkControlDialog::firstOutputCheck, 0}, Case{ZLinkControlDialog::secondOutputCheck, 1}}) {
        SCOPED_TRACE(c.coil);
        auto* box = platform::ui::findControlAs<QCheckBox>(*dialog, c.control);
        ASSERT_NE(box, nullptr);
        box->click();
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(peer.coil(c.coil), 1);
        // In the coil 1 case coil 0 reads 1, because the last click of the coil 0 case left it on.
        EXPECT_EQ(peer.coil(1 - c.coil), c.coil == 0 ? 0 : 1);
        box->click();
        EXPECT_EQ(peer.coil(c.coil), 0);
        box->click(); // on again for the next case
    }
}

TEST_F(ZLinkDialog, TheTimerRefreshesWhileTheDialogHasTheFocus) {
    peer.setInput(2, true);
    dialog->gainingFocus();
    // Waits up to 20000 ms for a timer tick to paint box 2 red. No refresh is called directly
    // here.
    EXPECT_TRUE(uitest::waitUntil([&] { return dialog->inputBox(2).getBackColor() == colorRed; }, 20000));
    EXPECT_EQ(text(ZLinkControlDialog::voltageDisplay), "23.5");
    // The focus is given up before the fixture's TearDown destroys the dialog.
    dialog->losingFocus();
}

} // namespace

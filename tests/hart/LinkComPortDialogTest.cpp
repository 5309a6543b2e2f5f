// The link's default answer to "which COM port?" in a program with a
// QApplication: the real COM port dialog, shown modally.
#include "LinkFixture.h"
#include "app/ComPortDialog.h"
#include "app/HARTCOMDlg.h"
#include "platform/ui/DialogBuilder.h"
#include "ui/UiTestSupport.h"

#include <gmock/gmock.h>

#include <QComboBox>
#include <QDialog>

using linktest::LinkOverSimulator;

namespace {

// Answers the dialog once it is up: picks entry `index` (when not negative)
// and presses OK, or presses Cancel.
void answerDialog(int index, bool ok) {
    // The answer is registered before the dialog opens, because showComPortDialog blocks in its
    // modal loop until the dialog is accepted or rejected.
    uitest::whenModalAppears([index, ok](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        if (!ok) {
            dialog->reject();
            return;
        }
        if (index >= 0) {
            auto* combo =
                qobject_cast<QComboBox*>(platform::ui::findControl(*modal, HARTCOMDlg::portComboId));
            ASSERT_NE(combo, nullptr);
            combo->setCurrentIndex(index);
        }
        dialog->accept();
    });
}

TEST(ComPortQuestionTest, DialogAnswersThePort) {
    struct Case {
        const char* name;
        int index;
        bool ok;
        bool expectedChosen;
        int expectedPort;
    };
    // The cases show that entry i gives COM i+1, that OK with the untouched choice gives COM1, and
    // that Cancel returns false and leaves the port at its -7 sentinel.
    const Case cases[] = {
        {"confirmed at once", -1, true, true, 1},
        {"twelfth entry", 11, true, true, 12},
        {"cancelled", 5, false, false, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerDialog(c.index, c.ok);
        int port = -7;
        EXPECT_EQ(showComPortDialog(port), c.expectedChosen);
        EXPECT_EQ(port, c.expectedPort);
    }
}

class LinkDefaultQuestionTest : public LinkOverSimulator {
protected:
    void SetUp() override {
        LinkOverSimulator::SetUp();
        // Replaces the fixture's always-cancelling chooser with the real dialog; the fixture's
        // TearDown puts the earlier chooser back.
        HARTDLL_2013Component::setComPortChooser(&showComPortDialog); // the program's question
    }
};

TEST_F(LinkDefaultQuestionTest, PortPickedInTheDialogIsOpened) {
    const int com = startSimulator();
    ::setenv("OSTREL_COM37", tap->kitPath().c_str(), 1);
    // COMPort 0 in the key makes the link ask. Dialog entry 36 is COM37, which OSTREL_COM37 points
    // at the tap's kit path. The assertion makes sure the simulator was not already reachable as
    // COM37, so the port can only have come from the dialog.
    ASSERT_NE(com, 37);
    writeComponentKey(0, 0);
    answerDialog(36, true);
    buildLink();
    ::unsetenv("OSTREL_COM37");
    EXPECT_EQ(link->getComPort(), 37);
    EXPECT_NE(link->getChannel(), -1);
    EXPECT_EQ(personality->connectDevice(), 1);
}

TEST_F(LinkDefaultQuestionTest, CancelledDialogLeavesTheLinkWithoutAChannel) {
    writeComponentKey(0, 0);
    answerDialog(-1, false);
    buildLink();
    // With the question cancelled, the port stays at the key's 0, no channel opens, and the failed
    // registration is reported as exactly one message.
    EXPECT_EQ(link->getComPort(), 0);
    EXPECT_EQ(link->getChannel(), -1);
    EXPECT_THAT(drainMessages(), ::testing::ElementsAre("Could not register HART COM0"));
}

} // namespace

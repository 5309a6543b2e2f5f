// The fieldbus components' control dialog on the offscreen platform: read,
// write and pump flows on the POWERLINK and PROFINET stand-ins, and the
// EtherNet/IP dialog's connect off the UI thread.
#include "core/Registry.h"
#include "core/TempHive.h"
#include "devices/EtherNetIPInterfaceComponent.h"
#include "devices/FieldbusInterfaceDialog.h"
#include "devices/PowerlinkInterfaceComponent.h"
#include "devices/ProfiNetInterfaceComponent.h"
#include "support/FakeClock.h"
#include "support/ReportCapture.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <dlfcn.h>

#include <functional>

namespace {

using Dialog = FieldbusInterfaceDialog;

// Pumps the Qt event loop in slices of at most 20 ms until the condition holds, returning false
// once limitMs has passed. The dialog's pump readings and the off-thread connect only become
// visible through queued events, so a plain check would not see them.
bool waitUntil(const std::function<bool()>& condition, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Looks a control up by its id and records a non-fatal failure if it is absent, but still returns
// the null pointer. The helpers below dereference it at once, so a missing control fails the
// expectation and then crashes the test.
template <class W> W* control(Dialog& d, int id) {
    W* w = platform::ui::findControlAs<W>(d, id);
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

class FieldbusDialog : public TempHive {
protected:
    // Writes a Component25 section with fixed class, brick and enabled entries, then appends the
    // caller's values. Each value must end in "\n" to form its own line. The new component then
    // reads that section through a freshly opened key.
    template <typename Component> std::unique_ptr<Component> make(const std::string& values) {
        writeHive("[Component25]\n\"ClassName\"=\"X\"\n\"BrickName\"=\"stationdevices\"\n\"Enabled\"=dword:"
                  "00000001\n" +
                  values);
        auto c = std::make_unique<Component>();
        Registry key;
        EXPECT_EQ(key.openComponentKey(25, 0), 1);
        c->readConfig(&key);
        return c;
    }
    // Takes ownership of whatever getControlDialog returns. makeDialog runs only when the result
    // is a FieldbusInterfaceDialog; otherwise the test gets null and its ASSERT stops it.
    std::unique_ptr<Dialog> open(BaseComponent& component) {
        std::unique_ptr<Dialog> d(dynamic_cast<Dialog*>(component.getControlDialog()));
        if (d) {
            d->makeDialog(nullptr, &component);
        }
        return d;
    }
    void select(Dialog& d, int row) { control<QListWidget>(d, Dialog::parameterList)->setCurrentRow(row); }
    void click(Dialog& d, int id) { control<QPushButton>(d, id)->click(); }
    void type(Dialog& d, const char* text) { control<QLineEdit>(d, Dialog::valueField)->setText(text); }
    QString value(Dialog& d) { return control<QLineEdit>(d, Dialog::valueField)->text(); }
    QString position(Dialog& d) { return control<QLabel>(d, Dialog::positionDisplay)->text(); }

    // The fake clock is declared before the ScopedClock that installs it, so it is built first and
    // outlives the installation.
    platform::FakeClock clock;
    platform::ScopedClock useClock{clock};
    // Collects the messages the dialog reports; each case clears it so that exactly its own
    // reports remain.
    platform::ReportCapture reports;
};

TEST_F(FieldbusDialog, PowerlinkReadWritePumpAndClose) {
    ScopedEnv library{"OSTREL_PLSERV_LIBRARY", PLSERV_LIBRARY};
    void* sim = ::dlopen(PLSERV_LIBRARY, RTLD_NOW);
    ASSERT_NE(sim, nullptr);
    reinterpret_cast<void (*)()>(::dlsym(sim, "OstrelPlservSim_Reset"))();
    auto component =
        make<PowerlinkInterfaceComponent>("\"nodeID\"=dword:00000005\n\"IPAddress\"=\"192.0.2.254\"\n");
    component->init();
    std::vector<std::string> routes;
    // Records only the route verb (argv[2]) and reports success, so opening the dialog never runs
    // a real ip command.
    component->setRouteRunner([&](const std::vector<std::string>& argv) {
        routes.push_back(argv[2]);
        return sensorroute::RunResult{0, 0, ""};
    });
    {
        auto d = open(*component);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(routes, (std::vector<std::string>{"del", "add"})) << "opening makes the route";
        ASSERT_EQ(control<QListWidget>(*d, Dialog::parameterList)->count(), 2);
        select(*d, 0);
        click(*d, Dialog::readButton);
        EXPECT_EQ(value(*d), "258");

        struct Case {
            const char* text;
            const char* report;
        };
        // Empty, zero and negative entries are each refused with their own report before anything
        // is sent; only 4712 is written.
        for (Case c :
             {Case{"", "Entry Required"}, Case{"0", "Value must be greater than Zero."},
              Case{"-3", "Value must be greater than Zero."}, Case{"4712", "Send was Successful."}}) {
            reports.clear();
            select(*d, 1);
            type(*d, c.text);
            click(*d, Dialog::writeButton);
            EXPECT_EQ(reports.messages(), std::vector<std::string>{c.report}) << c.text;
        }
        click(*d, Dialog::readButton);
        EXPECT_EQ(value(*d), "4712");
        select(*d, 0);
        reports.clear();
        click(*d, Dialog::passwordButton);
        EXPECT_EQ(reports.messages(), std::vector<std::string>{"Command was Successful."});

        click(*d, Dialog::pumpButton);
        EXPECT_EQ(control<QPushButton>(*d, Dialog::pumpButton)->text(), "Stop Data Pump");
        EXPECT_TRUE(waitUntil([&] { return position(*d) == "123.456"; })) << position(*d).toStdString();
        click(*d, Dialog::pumpButton);
        EXPECT_EQ(control<QPushButton>(*d, Dialog::pumpButton)->text(), "Start Data Pump");
        // The block ends here, so the dialog is destroyed before the journal is read.
        d->reject();
    }
    char journal[8192] = {};
    reinterpret_cast<long (*)(char*, long)>(::dlsym(sim, "OstrelPlservSim_Journal"))(journal, sizeof journal);
    std::string text(journal);
    // 0x00001268 is 4712 in hex: the value typed into the dialog, written to node 5.
    EXPECT_NE(text.find("plSdoWrite(5, 0x2101/0, 4, 0x00001268)"), std::string::npos);
    EXPECT_NE(text.find("plSdoWrite(5, 0x2114/0"), std::string::npos)
        << "the password writes the unlock value";
    // The component goes first, while the library is still mapped, so its loader can release the
    // entries it registered.
    component.reset();
    ::dlclose(sim);
}

TEST_F(FieldbusDialog, ProfinetShowsThePositionAlways) {
    ScopedEnv library{"OSTREL_PNIO_LIBRARY", PNIO_LIBRARY};
    void* sim = ::dlopen(PNIO_LIBRARY, RTLD_NOW);
    ASSERT_NE(sim, nullptr);
    reinterpret_cast<void (*)()>(::dlsym(sim, "OstrelPnioSim_Reset"))();
    // The position is scripted before the dialog opens. The label must then show it without any
    // read or pump, while the read button returns the raw 250000.
    reinterpret_cast<void (*)(const char*, long long)>(::dlsym(sim, "OstrelPnioSim_Script"))("position",
                                                                                             250000);
    auto component = make<ProfiNetInterfaceComponent>("");
    component->init();
    {
        auto d = open(*component);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(waitUntil([&] { return position(*d) == "0.250"; })) << position(*d).toStdString();
        click(*d, Dialog::readButton);
        EXPECT_EQ(value(*d), "250000");
        // The PROFINET dialog is built without a connect button.
        EXPECT_EQ(platform::ui::findControl(*d, Dialog::connectButton), nullptr);
    }
    component.reset();
    ::dlclose(sim);
}

TEST_F(FieldbusDialog, EtherNetIPConnectRunsOffTheUiThread) {
    ScopedEnv library{"OSTREL_EIPC_LIBRARY", EIPC_LIBRARY};
    auto component =
        make<EtherNetIPInterfaceComponent>("\"IPAddress\"=\"127.0.0.1\"\n\"DHCPServer\"=dword:00000000\n");
    // Port 9 is set after make and before init, so it is in place when init runs.
    ScopedEnv port{"OSTREL_EIPC_PORT", "9"}; // nothing listens: the connection fails
    component->init();
    auto d = open(*component);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(control<QListWidget>(*d, Dialog::parameterList)->count(), 6);
    EXPECT_EQ(control<QListWidget>(*d, Dialog::parameterList)->currentRow(), 0);
    reports.clear();
    click(*d, Dialog::connectButton);
    // Right after the click, all four buttons are disabled while the connect runs elsewhere. Read
    // re-enabling is then awaited through the event loop.
    for (int id : {Dialog::readButton, Dialog::writeButton, Dialog::connectButton, Dialog::pumpButton}) {
        EXPECT_FALSE(control<QPushButton>(*d, id)->isEnabled()) << id;
    }
    EXPECT_TRUE(waitUntil([&] { return control<QPushButton>(*d, Dialog::readButton)->isEnabled(); }));
    EXPECT_EQ(reports.messages(),
              (std::vector<std::string>{
                  "We need to wait 10 seconds for the sensor to initialize the DHCP Address, "
                  "please wait 10 seconds\rafter you see the DHCP message on the left message "
                  "pane. then close this window.",
                  "EtherNetIP: Connection to the Adapter Failed"}));
    reports.clear();
    click(*d, Dialog::readButton);
    // After the failed connect, both read and password still act, and each reports its own error.
    click(*d, Dialog::passwordButton);
    EXPECT_EQ(reports.messages(),
              (std::vector<std::string>{"Error Reading Data", "Error sending password!"}));
    // The dialog was made with a pointer to the component, so it is destroyed first.
    d.reset();
    component.reset();
}

} // namespace

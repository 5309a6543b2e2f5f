// The trend window on the real communicator against the transmitter simulator
// on a pseudo-terminal: the lines follow the readings, the axes carry the
// units, the CSV log holds the same readings, and a silent transmitter adds no point.
#include "app/TrendWindow.h"

#include "core/TempHive.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HARTDLL_2013Component.h"
#include "hartkit/KitFixture.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "support/FakeClock.h"
#include "support/ReportCapture.h"
#include "support/SimulatorOnPty.h"

#include <gtest/gtest.h>

#include <QChart>
#include <QLabel>
#include <QLineSeries>
#include <QValueAxis>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The fixture gives each test a scratch hive from TempHive, a simulator on a pseudo-terminal, a
// communicator already started against it and a TrendWindow built on that communicator; TearDown
// takes them down in the reverse order.
class TrendWindowTest : public TempHive {
protected:
    void SetUp() override {
        TempHive::SetUp();
        // The chooser installed here always answers false; TearDown installs an empty one again so
        // later tests do not inherit it.
        HARTDLL_2013Component::setComPortChooser([](int&) { return false; });
        sim = std::make_unique<stationtest::SimulatorOnPty>();
        ASSERT_TRUE(sim->ready);
        // The hive names the simulator's COM number as the port of Component17, written as eight
        // hex digits (COM 5 gives dword:00000005), with Retries at zero.
        writeHive(platform::formatC("[Component17]\n\"Enabled\"=dword:00000001\n"
                                    "\"ClassName\"=\"HARTDLL_2013Component\"\n\"BrickName\"=\"\"\n"
                                    "\"COMPort\"=dword:%08x\n\"Retries\"=dword:00000000",
                                    static_cast<unsigned>(sim->comNumber())));
        communicator = std::make_unique<FoundationHARTCommunicator>();
        {
            // start() runs while a FakeClock is installed; the scope closes before the window is
            // made, so the window and the samples run on the restored clock.
            platform::FakeClock clock;
            platform::ScopedClock useClock(clock);
            ASSERT_EQ(communicator->start(), 1);
        }
        window = std::make_unique<TrendWindow>(communicator.get());
    }

    void TearDown() override {
        // The window goes first because it holds a raw pointer to the communicator, and the
        // communicator goes before the simulator it talks to.
        window.reset();
        communicator.reset();
        sim.reset();
        HARTDLL_2013Component::setComPortChooser({});
        TempHive::TearDown();
    }

    // Returns the title of the first attached axis with the given orientation, or "(none)" so a
    // missing axis shows up plainly in the failure message.
    static QString axisTitle(QLineSeries* line, Qt::Orientation orientation) {
        for (QAbstractAxis* axis : line->attachedAxes()) {
            if (axis->orientation() == orientation) {
                return axis->titleText();
            }
        }
        return QStringLiteral("(none)");
    }

    // Captures the program's reports for the whole life of each test.
    platform::ReportCapture reports;
    std::unique_ptr<stationtest::SimulatorOnPty> sim;
    std::unique_ptr<FoundationHARTCommunicator> communicator;
    std::unique_ptr<TrendWindow> window;
};

TEST_F(TrendWindowTest, LinesFollowTheReadingsWithTheirUnits) {
    ASSERT_TRUE(window->start(60000)); // the test takes the readings itself
    ASSERT_TRUE(window->sample());
    ASSERT_TRUE(window->sample());
    // PV and SV are levels in inches on the left axis; TV, in Celsius, on the right.
    struct Expected {
        const char* name;
        const char* axis;
        double low;
        double high;
    };
    // Each series is checked by name, by the titles of both of its axes and by a band that every
    // one of its readings must fall within.
    const Expected expected[3] = {{"PV (Inches)", "Inches", 59.0, 61.0},
                                  {"SV (Inches)", "Inches", 19.5, 20.5},
                                  {"TV (Celsius)", "Celsius", 21.0, 22.0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        QLineSeries* line = window->series(i);
        EXPECT_EQ(line->name(), QString::fromLatin1(expected[i].name));
        EXPECT_EQ(axisTitle(line, Qt::Vertical), QString::fromLatin1(expected[i].axis));
        EXPECT_EQ(axisTitle(line, Qt::Horizontal), QStringLiteral("Time (s)"));
        ASSERT_EQ(line->count(), 3); // start() takes the first reading
        for (const QPointF& point : line->points()) {
            EXPECT_GE(point.y(), expected[i].low);
            EXPECT_LE(point.y(), expected[i].high);
        }
        // Points are appended in time order, so the third point's time is never earlier than the
        // first's.
        EXPECT_GE(line->at(2).x(), line->at(0).x());
    }
    window->close();
    EXPECT_FALSE(window->running());
}

TEST_F(TrendWindowTest, LogHoldsTheReadingsShown) {
    const std::string path = dir_ + "/trend.csv";
    ASSERT_TRUE(window->start(60000));
    ASSERT_TRUE(window->startLogging(path));
    ASSERT_TRUE(window->sample());
    ASSERT_TRUE(window->sample());
    window->stopLogging();
    ASSERT_TRUE(window->sample()); // not logged

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "time,PV (Inches),SV (Inches),TV (Celsius)");
    for (std::size_t row = 1; row < 3; ++row) {
        std::istringstream cells(lines[row]);
        std::string cell;
        std::getline(cells, cell, ',');
        EXPECT_EQ(cell.size(), 24u) << cell; // 2026-01-31T12:00:00.250Z
        EXPECT_EQ(cell.back(), 'Z');
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(std::getline(cells, cell, ','));
            // The chart's point of the same reading (the first point came from start()).
            const double shown = window->series(i)->at(static_cast<int>(row)).y();
            // The tolerance is relative: a reading of 60 may differ by 6e-5. It also covers the
            // text round trip through the CSV file.
            EXPECT_NEAR(std::stod(cell), shown, std::fabs(shown) * 1e-6) << lines[row];
        }
    }
}

TEST_F(TrendWindowTest, SilentTransmitterAddsNoPoint) {
    ASSERT_TRUE(window->start(60000));
    kittest::setTiming(communicator->getLink()->getChannel(), 0, 50);
    // With the simulator gone nothing answers on the link, so sample() fails, the series keeps
    // only the point from start() and the status line reports the missing answer.
    sim.reset();
    EXPECT_FALSE(window->sample());
    EXPECT_EQ(window->series(0)->count(), 1);
    EXPECT_TRUE(window->statusLine()->text().startsWith(QStringLiteral("No answer")))
        << window->statusLine()->text().toStdString();
}

} // namespace

// Posting to the station application: text copies owned by the receiver, and
// the scripted host that tests use as the main window.
#include "core/StationHost.h"
#include "core/StationMessages.h"
#include "support/ScriptedStationHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using stationtest::ScriptedStationHost;

// Installs the scripted host as the main window for each test and removes it afterwards, so no
// later test posts to a host that no longer exists.
class StationHostTest : public ::testing::Test {
protected:
    void SetUp() override { platform::setMainWindow(&host); }
    void TearDown() override { platform::setMainWindow(nullptr); }
    ScriptedStationHost host;
};

TEST_F(StationHostTest, TextIsPostedAsACopyTheReceiverOwns) {
    std::string buffer = "Measuring DUT 1";
    ASSERT_TRUE(postTextToStation(msgProfileEvent, 7, buffer));
    // Overwriting the caller's buffer after the post shows that the record holds its own copy of
    // the text.
    buffer = "overwritten by the worker meanwhile";
    const auto records = host.records();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].text.has_value());
    EXPECT_EQ(*records[0].text, "Measuring DUT 1");
    // The posted lParam is not the address of the caller's string, so the receiver gets a separate
    // allocation.
    EXPECT_NE(records[0].lParam, reinterpret_cast<std::intptr_t>(&buffer));
}

TEST_F(StationHostTest, AFailedPostFreesTheCopyAndNoWindowPostsNothing) {
    // Under the address sanitizer a copy left behind is reported as a leak.
    host.setFailPosts(true);
    // With posts set to fail, both the text post and the plain post return false.
    EXPECT_FALSE(postTextToStation(msgProfileEvent, 7, "lost"));
    EXPECT_FALSE(postToStation(msgProfileEvent, 3, 100));
    host.setFailPosts(false);
    // Without a main window, both kinds of post return false, and the final check shows that none
    // of the four attempts left a record.
    platform::setMainWindow(nullptr);
    EXPECT_FALSE(postTextToStation(msgProfileEvent, 7, "nobody"));
    EXPECT_FALSE(postToStation(msgTestStarting, 1, 0));
    EXPECT_TRUE(host.records().empty());
}

TEST(StationText, OnlyCodesSixAndSevenOfTheProfileEventCarryAText) {
    struct Case {
        std::uint32_t message;
        std::uintptr_t code;
        std::intptr_t lParam;
        bool text;
    };
    // Code 7 with lParam 0 carries no text, codes 3, 0 and 15 never do, and msgTestEnded carries
    // none even with code 7. Only profile-event codes 6 and 7 with a non-zero lParam count.
    for (const Case& c : {Case{msgProfileEvent, 7, 1234, true}, Case{msgProfileEvent, 6, 1234, true},
                          Case{msgProfileEvent, 7, 0, false}, Case{msgProfileEvent, 3, 1234, false},
                          Case{msgProfileEvent, 0, 238, false}, Case{msgProfileEvent, 15, 1234, false},
                          Case{msgTestEnded, 7, 1234, false}}) {
        EXPECT_EQ(carriesStationText(c.message, c.code, c.lParam), c.text) << c.message << "/" << c.code;
    }
}

TEST_F(StationHostTest, AnswersFromItsTableInsideThePostAndRecordsEverything) {
    std::atomic<int> answer{-1};
    // A profile event with code 0 is answered with 1 from the host's table. The sink receives the
    // question record (lParam 239) and the value, and this happens before postToStation returns.
    host.setAnswer(msgProfileEvent, 0, 1);
    host.setAnswerSink([&](const ScriptedStationHost::Record& question, int value) {
        EXPECT_EQ(question.lParam, 239);
        answer.store(value);
    });
    // send returns whatever this handler computes, here wParam doubled, so sending 21 gives 42.
    host.setSendHandler([](const ScriptedStationHost::Record& message) {
        return static_cast<std::intptr_t>(message.wParam) * 2;
    });
    ASSERT_TRUE(postToStation(msgProfileEvent, 0, 239));
    EXPECT_EQ(answer.load(), 1) << "answered before post returned";
    ASSERT_TRUE(postToStation(msgProfileEvent, 15, 0));
    EXPECT_EQ(platform::mainWindow()->send(msgFillReportLog, 21, 0), 42);

    // Two posts and one send give three records in call order; only the send is flagged as sent.
    const auto all = host.records();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].wParam, 15u);
    EXPECT_TRUE(all[2].sent);
    // Filtering by message leaves the two profile events and drops the msgFillReportLog send.
    EXPECT_EQ(host.records(msgProfileEvent).size(), 2u);
}

TEST_F(StationHostTest, WaitForSeesMessagesPostedFromAnotherThread) {
    std::thread poster([] { postToStation(msgTestEnded, 1, 0); });
    // waitFor blocks for up to 10000 ms until a matching record arrives from the other thread.
    EXPECT_TRUE(host.waitFor(msgTestEnded, 1, 10000));
    poster.join();
    // A message that is never posted makes waitFor return false once its 10 ms have passed.
    EXPECT_FALSE(host.waitFor(msgTestStarting, 1, 10));
}

} // namespace

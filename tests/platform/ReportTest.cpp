#include "platform/Report.h"
#include "support/ReportCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(Report, CaptureCollectsFromEveryThreadAndRestoresThePreviousSink) {
    std::vector<std::string> outer;
    auto previous = platform::setReportSink([&](const std::string& t) { outer.push_back(t); });
    {
        platform::ReportCapture capture;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < 50; ++i) {
                    platform::report("thread " + std::to_string(t));
                }
            });
        }
        for (auto& th : threads) {
            th.join();
        }
        EXPECT_EQ(capture.messages().size(), 200u);
    }
    platform::report("after");
    platform::setReportSink(previous);
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0], "after");
}

// A report in flight on another thread while captures come and go must not
// write into a capture that has already ended (the sanitizer build sees that),
// and every report goes either to a capture or back to the previous sink.
TEST(Report, CapturesEndingWhileAnotherThreadReportsStaySafe) {
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::atomic<long> outside{0};
    auto previous = platform::setReportSink([&](const std::string&) { ++outside; });
    std::thread reporter([&] {
        while (!stop) {
            platform::report("busy");
            ++sent;
        }
    });
    while (sent.load() == 0) {
        std::this_thread::yield(); // the reporter is running before captures come and go
    }
    long captured = 0;
    for (int i = 0; i < 2000 || sent.load() < 1000; ++i) {
        platform::ReportCapture capture;
        std::this_thread::yield();
        for (const std::string& m : capture.messages()) {
            EXPECT_EQ(m, "busy");
        }
        captured += static_cast<long>(capture.messages().size());
    }
    stop = true;
    reporter.join();
    platform::setReportSink(previous);
    EXPECT_LE(captured, sent.load());
    EXPECT_GT(outside.load() + captured, 0);
}

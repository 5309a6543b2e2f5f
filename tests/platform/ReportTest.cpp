#include "platform/Report.h"

#include <gtest/gtest.h>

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

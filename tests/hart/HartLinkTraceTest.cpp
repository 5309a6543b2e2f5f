// The link's debug traces of a completed transaction, read back from the trace
// file. The trace target is fixed at its first use, so this runs in a program
// of its own with OSTREL_TRACE set before anything traces.
#include "LinkFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using linktest::LinkOverSimulator;

namespace {

const std::string& traceFile() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "link-trace-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
        }
        return pattern;
    }();
    return path;
}

// Before main: the trace target reads the variable once, on its first use.
const bool traceSwitchedOn = [] {
    ::setenv("OSTREL_TRACE", traceFile().c_str(), 1);
    return true;
}();

std::string readTrace() {
    std::ifstream in(traceFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using LinkTraceTest = LinkOverSimulator;

TEST_F(LinkTraceTest, DeviceStatusIsTracedBitByBit) {
    ASSERT_TRUE(traceSwitchedOn);
    connectToSimulator();
    // Level 1 (the PV) sits at about 60 inches: an upper range value of 59.05
    // puts it just out of limits without saturating the loop current, and the
    // write itself marks the configuration changed: status 0x41.
    ASSERT_EQ(personality->writeRangeValues(0, 0.0f, 59.05f, 47), 1);
    std::uint8_t flags = 0, units = 0;
    float gradient = 0.0f, length = 0.0f, headAdder = 0.0f;
    const std::size_t before = tap->count();
    ASSERT_EQ(personality->readConfiguration(&flags, &gradient, &length, &headAdder, &units), 1);
    const TappedExchange exchange = onlyExchange(129, before);
    ASSERT_EQ(exchange.deviceStatus, 0x41);

    const std::string trace = readTrace();
    EXPECT_NE(trace.find("\n  Response Code 1: 0\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\n  Response Code 2: 01000001\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(platform::formatC("\nResponse Data Len: %zu\n", exchange.response.size())),
              std::string::npos)
        << trace;
}

TEST_F(LinkTraceTest, RefusalIsTracedWithItsCodeAndMeaning) {
    ASSERT_TRUE(traceSwitchedOn);
    SlaveOptions options;
    options.refusals.push_back({129, 32, true});
    connectToSimulator(options);
    std::uint8_t flags = 0, units = 0;
    float gradient = 0.0f, length = 0.0f, headAdder = 0.0f;
    EXPECT_EQ(personality->readConfiguration(&flags, &gradient, &length, &headAdder, &units), 0);
    const std::string trace = readTrace();
    EXPECT_NE(trace.find("\n  Response Code 1: 32\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\nThe transmitter refused command 129: response code 32 (Busy)."),
              std::string::npos)
        << trace;
}

// The trace file goes with the program.
const struct TraceFileRemover {
    ~TraceFileRemover() { std::filesystem::remove(traceFile()); }
} traceFileRemover;

} // namespace

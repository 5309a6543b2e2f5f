// `hartctl values --watch --interval 0` against the transmitter simulator paced
// at 1200 bit/s: readings per second, counted from the time stamps of its CSV
// log, as a share of what the wire allows for one command 3 (request and
// answer characters, the device's turnaround and the RT2 pause the master
// leaves the other master after each transaction).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hartkit/HartMaster.h"
#include "sim/transmitter/SlaveSession.h"
#include "sim/transmitter/TransmitterModel.h"
#include "tools/hartctl/Hartctl.h"

namespace {

// Turnaround and answer preamble count shared by the simulator's pacing and the wire-limit
// arithmetic below, so the measured rate and its limit assume the same device.
constexpr unsigned turnaroundMs = 20;
constexpr unsigned preambles = 5;
constexpr int command3AnswerData = 19; // current and three units/value pairs

// Counts characters of one command 3 exchange: 14 for the request, 35 for the answer, and 8 for
// the RT2 pause, so 57 character times plus the 20 ms turnaround.
double wireLimitMs() {
    const int request = preambles + 1 + 5 + 1 + 1 + 1;
    const int answer = preambles + 1 + 5 + 1 + 1 + 2 + command3AnswerData + 1;
    constexpr int rt2Characters = 8;
    return (request + answer + rt2Characters) * hartkit::characterMs + turnaroundMs;
}

// Seconds since the epoch of "2026-01-31T12:00:00.250Z".
double stampSeconds(const std::string& stamp) {
    // Zero-initialised so the fields sscanf does not fill, such as daylight saving, do not carry
    // stack garbage into timegm.
    std::tm parts{};
    int milliseconds = 0;
    // Any line whose first field does not match all seven numbers yields -1.0, which the span
    // check below then sees as an early or bad stamp.
    if (std::sscanf(stamp.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &milliseconds) != 7)
        return -1.0;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm reads the fields as UTC, matching the trailing Z, so the local time zone of the bench
    // machine does not shift the stamps.
    return static_cast<double>(timegm(&parts)) + milliseconds / 1000.0;
}

void BM_WatchPaced(benchmark::State& state) {
    // Length of the watch in seconds, 15 in the registration below.
    const int seconds = static_cast<int>(state.range(0));
    TransmitterModel model;
    SlaveOptions options;
    options.pace = true;
    options.turnaroundMs = turnaroundMs;
    options.answerPreambles = preambles;
    SlaveSession session(model, options);
    std::string path, error;
    if (!session.openPseudoTerminal(path, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The simulator answers on its own thread until stop(); every exit after this line must stop
    // and join it, or the joinable thread's destructor terminates the program.
    std::thread serving([&session] { session.run(); });
    char folder[] = "/tmp/hartctl-watch-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        session.stop();
        serving.join();
        return;
    }
    const std::string csv = std::string(folder) + "/watch.csv";
    ::setenv("OSTREL_REGISTRY", (std::string(folder) + "/station.reg").c_str(), 1);

    double rate = 0.0;
    std::size_t readings = 0;
    for (auto _ : state) {
        std::atomic<bool> interrupted{false};
        // The printed readings go nowhere; the CSV log is what is counted.
        std::fflush(stdout);
        // Standard output is flushed, then saved and pointed at /dev/null, so only the tool's
        // printing is discarded and the benchmark's own report is restored afterwards.
        const int savedStdout = ::dup(1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        // Sets the flag the tool watches after the chosen number of seconds, which is what ends
        // the otherwise endless watch.
        std::thread stopper([&interrupted, seconds] {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            interrupted = true;
        });
        hartctl::Hartctl tool(interrupted);
        const int status = tool.run({"--port", path, "values", "--watch", "--interval", "0", "--csv", csv});
        stopper.join();
        std::fflush(stdout);
        ::dup2(savedStdout, 1);
        ::close(savedStdout);
        ::close(devNull);
        if (status != 0) {
            state.SkipWithError("hartctl values --watch failed");
            break;
        }
        std::ifstream in(csv);
        std::vector<double> stamps;
        std::string line;
        std::getline(in, line); // the header
        while (std::getline(in, line))
            stamps.push_back(stampSeconds(line.substr(0, line.find(','))));
        // At least three stamps and a positive span are needed for a rate; a -1.0 first or last
        // stamp from an unparsable line also fails or distorts this test.
        if (stamps.size() < 3 || stamps.back() <= stamps.front()) {
            state.SkipWithError("too few readings");
            break;
        }
        readings = stamps.size();
        // Intervals over elapsed time: 31 stamps spanning 10.0 s give 30 / 10 = 3 readings per
        // second.
        rate = static_cast<double>(stamps.size() - 1) / (stamps.back() - stamps.front());
    }
    session.stop();
    serving.join();
    std::remove(csv.c_str());
    std::remove((std::string(folder) + "/station.reg").c_str());
    ::rmdir(folder);

    const double limitRate = 1000.0 / wireLimitMs();
    state.counters["readings"] = static_cast<double>(readings);
    state.counters["per_second"] = rate;
    state.counters["wire_limit_per_second"] = limitRate;
    // Measured rate over the theoretical one; 1.0 would mean the tool keeps the wire fully busy.
    state.counters["ratio_to_wire"] = rate / limitRate;
}
BENCHMARK(BM_WatchPaced)->Arg(15)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

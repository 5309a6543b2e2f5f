// The station host's own cost on the demonstration station, headless: the
// time from starting the station to its components being built (instruments
// on the simulated GPIB bus), and a run of 1,000 trivial steps with results
// (steps per second and time per step, the framework's step loop included).
#include "stationhost/session/StationSession.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

class Quiet : public stationhost::HostListener {
public:
    bool ended = false;
    int askQuestion(const stationhost::Question&) override { return stationhost::answerYes; }
    stationhost::OverrideAnswer askOverride(const stationhost::OverrideQuestion&) override {
        return {true, "bench"};
    }
    void runEnded(const stationhost::RunSummary&) override { ended = true; }
};

// A scratch demonstration station, set up once for the process.
class DemoStation {
public:
    DemoStation() {
        char pattern[] = "/tmp/stationhost-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        ::setenv("OSTREL_REGISTRY", (dir + "/station.reg").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        ::setenv("OSTREL_BRICK_PATH", BIN_DIR, 1);
        ::setenv("OSTREL_GPIB_LIBRARY", BIN_DIR "/libostrelgpib.so", 1);
        ::setenv("OSTREL_GPIB_SIM", SOURCE_DIR "/resources/station/demo-gpib.json", 1);
        ::unsetenv("OSTREL_DB");
        const std::string import = std::string(BIN_DIR "/stationreg import ") + SOURCE_DIR +
                                   "/resources/station/demo-station.reg >/dev/null";
        ok = std::system(import.c_str()) == 0;
    }
    ~DemoStation() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
    bool ok = false;
};

DemoStation& station() {
    static DemoStation made;
    return made;
}

bool pumpUntil(stationhost::StationSession& session, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        session.waitForMessages(5);
        session.processMessages();
    }
    return true;
}

// Argument 0: each build loads the brick afresh (a console station: the brick
// brings the desktop libraries with it). Argument 1: the brick stays loaded
// between builds, as in the window program, which has those libraries loaded.
void BM_DemoStationComponentsBuilt(benchmark::State& state) {
    if (!station().ok) {
        state.SkipWithError("the demonstration station could not be set up");
        return;
    }
    struct Close {
        void operator()(void* handle) const { ::dlclose(handle); }
    };
    std::unique_ptr<void, Close> kept(
        state.range(0) == 1 ? ::dlopen(BIN_DIR "/stationdevices.BRK", RTLD_NOW | RTLD_LOCAL) : nullptr);
    for (auto _ : state) {
        Quiet quiet;
        stationhost::StationSession session(quiet);
        const auto started = std::chrono::steady_clock::now();
        std::string error;
        if (!session.open(error) || !pumpUntil(session, [&] { return session.componentsReady(); })) {
            state.SkipWithError(("not built: " + error).c_str());
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(took.count());
        session.shutDown();
    }
}
BENCHMARK(BM_DemoStationComponentsBuilt)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Profile 1 of the demonstration station: 1,000 trivial steps, each setting a result.
void BM_ThousandTrivialStepsWithResults(benchmark::State& state) {
    if (!station().ok) {
        state.SkipWithError("the demonstration station could not be set up");
        return;
    }
    Quiet quiet;
    stationhost::StationSession session(quiet);
    std::string error;
    if (!session.open(error) || !pumpUntil(session, [&] { return session.componentsReady(); }) ||
        !session.selectProfile(1, error)) {
        state.SkipWithError(("station not ready: " + error).c_str());
        return;
    }
    constexpr int steps = 1000;
    for (auto _ : state) {
        quiet.ended = false;
        const auto started = std::chrono::steady_clock::now();
        if (!session.start(error) || !pumpUntil(session, [&] { return quiet.ended; })) {
            state.SkipWithError(("run failed: " + error).c_str());
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(took.count());
    }
    state.counters["steps_per_s"] =
        benchmark::Counter(static_cast<double>(steps) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["us_per_step"] =
        benchmark::Counter(static_cast<double>(steps) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    session.shutDown();
}
BENCHMARK(BM_ThousandTrivialStepsWithResults)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();

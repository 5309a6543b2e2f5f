// Start-up of a station: the test manager builds its 35-slot component table
// from the registry, loading the brick and its language library by name.
#include "core/BaseComponent.h"
#include "core/BrickLoader.h"
#include "core/HiveStore.h"
#include "core/LanguageManager.h"
#include "core/StationMessages.h"
#include "core/TestManager.h"
#include "platform/MessageTarget.h"
#include "platform/Report.h"
#include "support/QueueMessageTarget.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string stationHiveText() {
    const std::string root = "[HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test";
    std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n" + root + "]\r\n\"StationID\"=\"BENCH\"\r\n\r\n";
    char key[512];
    for (int slot = 0; slot < 35; ++slot) {
        std::snprintf(
            key, sizeof key,
            "%s\\Component%d]\r\n\"Enabled\"=dword:00000001\r\n\"ClassName\"=\"BenchComponent\"\r\n"
            "\"BrickName\"=\"BenchBrick\"\r\n\"Flags\"=dword:00000000\r\n\"Resolution\"=\"0.001\"\r\n"
            "\"InitInUIContext\"=dword:00000000\r\n\"COMPort\"=dword:%08x\r\n\r\n",
            root.c_str(), slot, slot + 1);
        text += key;
    }
    return text;
}

// The station's configuration and brick folder, and a count of reports (a
// report would mean the bench measures a failure path).
class BenchStation {
public:
    BenchStation() {
        path_ = (std::filesystem::temp_directory_path() /
                 ("testmanager-bench-" + std::to_string(::getpid()) + ".reg"))
                    .string();
        std::ofstream(path_, std::ios::binary) << stationHiveText();
        ::setenv("OSTREL_REGISTRY", path_.c_str(), 1);
        ::setenv("OSTREL_BRICK_PATH", BENCH_BRICK_DIR, 1);
        platform::setReportSink([this](const std::string&) { ++reports; });
    }
    ~BenchStation() {
        std::filesystem::remove(path_);
        std::filesystem::remove(path_ + ".lock");
    }
    std::atomic<int> reports{0};

private:
    std::string path_;
};

BenchStation& station() {
    static BenchStation instance;
    return instance;
}

// The whole start-up and end: manager and worker thread made, table built and
// initialised, message 1074 received, then everything shut down and deleted.
// The brick is loaded and unloaded each time; its language library stays.
// Measured in wall time: the work runs on the worker thread.
void BM_BuildComponentTable(benchmark::State& state) {
    station();
    platform::QueueMessageTarget window;
    platform::setMainWindow(&window);
    for (auto _ : state) {
        TestManager::instance()->postInitComponents();
        platform::WindowMessage message;
        if (!window.take(message, 10000) || message.message != msgComponentsBuilt || message.wParam != 1) {
            state.SkipWithError("components were not built");
            break;
        }
        TestManager::shutDown();
    }
    TestManager::shutDown();
    platform::setMainWindow(nullptr);
    if (station().reports.load() != 0) {
        state.SkipWithError("the station reported a failure");
    }
    state.counters["per_slot"] =
        benchmark::Counter(35, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildComponentTable)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Only the table: 35 components created from their keys on the calling
// thread, with the brick already resident, then deleted.
void BM_InstanceComponentsBrickResident(benchmark::State& state) {
    station();
    TestManager* manager = TestManager::instance();
    BaseComponent* resident = manager->instanceComponent("BenchBrick", "BenchComponent");
    std::vector<BaseComponent*> table(35);
    for (auto _ : state) {
        for (int slot = 0; slot < 35; ++slot) {
            table[static_cast<std::size_t>(slot)] = manager->instanceComponent(slot);
        }
        benchmark::DoNotOptimize(table.data());
        for (BaseComponent* component : table) {
            deleteBrickObject(component);
        }
    }
    deleteBrickObject(resident);
    TestManager::shutDown();
    if (station().reports.load() != 0) {
        state.SkipWithError("the station reported a failure");
    }
    state.counters["per_slot"] =
        benchmark::Counter(35, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InstanceComponentsBrickResident)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();

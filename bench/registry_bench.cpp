// What a station does hundreds of times at start: open a component key and
// read its configuration values, on a hive the size of a real station's.
#include "core/HiveStore.h"
#include "core/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string stationHiveText() {
    // Every key lives under this root, so its bracket is left open for each snprintf below to
    // append a subkey path and close it.
    const std::string root = "[HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test";
    std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n" + root + "]\r\n\"StationID\"=\"BENCH\"\r\n\r\n";
    // 1024 bytes holds the longest formatted key; snprintf would truncate rather than overrun if a
    // format grew.
    char line[1024];
    // 35 component keys with seven values each; Enabled alternates 0 and 1 by slot parity and
    // COMPort is slot + 1.
    for (int slot = 0; slot < 35; ++slot) {
        std::snprintf(
            line, sizeof line,
            "%s\\Component%d]\r\n\"Enabled\"=dword:%08x\r\n\"ClassName\"=\"DeviceClass%d\"\r\n"
            "\"BrickName\"=\"stationdevices\"\r\n\"Flags\"=dword:00000000\r\n\"Resolution\"=\"0.001\"\r\n"
            "\"InitInUIContext\"=dword:00000000\r\n\"COMPort\"=dword:%08x\r\n\r\n",
            root.c_str(), slot, slot % 2, slot, slot + 1);
        text += line;
    }
    // 100 profile keys, each with four result subkeys, so the hive holds 1 + 35 + 100 + 400 = 536
    // keys in all.
    for (int profile = 0; profile < 100; ++profile) {
        std::snprintf(line, sizeof line,
                      "%s\\TestProfiles\\TestProfile%d]\r\n\"Enabled\"=dword:00000001\r\n"
                      "\"Description_Lang0\"=\"Profile %d\"\r\n\"ResultsTable\"=\"Results\"\r\n\r\n",
                      root.c_str(), profile, profile);
        text += line;
        for (int result = 0; result < 4; ++result) {
            std::snprintf(
                line, sizeof line,
                "%s\\TestProfiles\\TestProfile%d\\Results\\DUT0\\Result%d]\r\n\"Enabled\"=dword:00000001\r\n"
                "\"Unit\"=\"mm\"\r\n\"ErrorLow\"=\"49.5\"\r\n\"ErrorHigh\"=\"50.5\"\r\n\r\n",
                root.c_str(), profile, result);
            text += line;
        }
    }
    return text;
}

class BenchHive {
public:
    BenchHive() {
        // The process id in the name keeps parallel bench runs from sharing one hive file.
        path_ = (std::filesystem::temp_directory_path() /
                 ("registry-bench-" + std::to_string(::getpid()) + ".reg"))
                    .string();
        text_ = stationHiveText();
        std::ofstream(path_, std::ios::binary) << text_;
        ::setenv("OSTREL_REGISTRY", path_.c_str(), 1);
    }
    ~BenchHive() {
        // The ".lock" sibling is removed too, in case the registry left one beside the hive.
        std::filesystem::remove(path_);
        std::filesystem::remove(path_ + ".lock");
    }
    const std::string& text() const { return text_; }

private:
    std::string path_;
    std::string text_;
};

// Built on first call and removed at program exit, so all three benchmarks share one file and
// parse text.
BenchHive& hive() {
    static BenchHive instance;
    return instance;
}

// Open + six reads per iteration; the "per_read" counter is the time of one read.
void BM_OpenComponentAndReadSixValues(benchmark::State& state) {
    // Called for its side effect: the hive file and OSTREL_REGISTRY must exist before the first
    // Registry is opened.
    hive();
    int slot = 0;
    for (auto _ : state) {
        Registry reg;
        // Each iteration opens a fresh Registry on the next slot, cycling 0 to 34, so the cost of
        // opening a key is measured every time rather than once.
        if (reg.openComponentKey(slot, 0) != 1) {
            state.SkipWithError("component key missing from the benchmark hive");
            break;
        }
        int enabled = reg.getValueInt("Enabled", 0, 1);
        std::string className;
        std::string brick;
        reg.getValueString("ClassName", className, "", 1);
        reg.getValueString("BrickName", brick, "", 1);
        int flags = reg.getValueInt("Flags", 0, 1);
        double resolution = reg.getValueDouble("Resolution", 0.0, 1);
        int port = reg.getValueInt("COMPort", 0, 1);
        benchmark::DoNotOptimize(enabled + flags + port);
        benchmark::DoNotOptimize(resolution);
        benchmark::DoNotOptimize(className.size() + brick.size());
        slot = (slot + 1) % 35;
    }
    // Six reads per iteration with the rate inverted report iteration time divided by six, the
    // cost of one read including its share of the open.
    state.counters["per_read"] =
        benchmark::Counter(6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenComponentAndReadSixValues)->Repetitions(10)->ReportAggregatesOnly(true);

// One read on a key already open: no look at the file at all.
void BM_ReadOneValueOnOpenKey(benchmark::State& state) {
    hive();
    Registry reg;
    // Slot 17 is one of the 35 component keys written above; the key is opened once, outside the
    // timed loop.
    if (reg.openComponentKey(17, 0) != 1) {
        state.SkipWithError("component key missing from the benchmark hive");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(reg.getValueInt("COMPort", 0, 1));
    }
}
BENCHMARK(BM_ReadOneValueOnOpenKey)->Repetitions(10)->ReportAggregatesOnly(true);

// The cost of a reload after the file changed: parse the whole station hive.
void BM_ParseStationHive(benchmark::State& state) {
    // Parses the same text that was written to the file, so the bytes counter matches the real
    // station hive's size.
    const std::string& text = hive().text();
    for (auto _ : state) {
        HiveTree tree;
        HiveParseError error;
        // A fresh tree each iteration, so every pass parses from empty and allocates anew.
        if (!HiveTree::fromText(text, tree, error)) {
            state.SkipWithError("benchmark hive does not parse");
            break;
        }
        benchmark::DoNotOptimize(tree.keys().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseStationHive)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();

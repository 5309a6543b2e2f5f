// HART command 3 transactions through the driver kit against the transmitter
// simulator on a pseudo-terminal: paced at 1200 bit/s, compared with the time
// the characters need on the wire plus the RT2 pause the master leaves the
// other master after each transaction, and unpaced (with the pauses cut to
// 1 ms), for the kit's own rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "hartkit/DaVadiDod72.h"
#include "hartkit/HartMaster.h"
#include "sim/transmitter/SlaveSession.h"
#include "sim/transmitter/TransmitterModel.h"

namespace {

constexpr unsigned simTurnaroundMs = 20;
constexpr unsigned benchPreambles = 5;

class SimulatedLine {
public:
    explicit SimulatedLine(bool pace) : session_(model_, options(pace)) {
        std::string path, error;
        if (!session_.openPseudoTerminal(path, error))
            return;
        thread_ = std::thread([this] { session_.run(); });
        static int nextCom = 240;
        const int com = nextCom++;
        ::setenv(("OSTREL_COM" + std::to_string(com)).c_str(), path.c_str(), 1);
        channel_ = BHDrv_OpenChannel(static_cast<std::uint16_t>(com));
        if (channel_ < 0)
            return;
        if (!pace) {
            // The kit's own speed: RT1 and RT2 of 1 ms instead of HART's.
            std::uint8_t config[BHDRV_CONFIG_SIZE];
            BHDrv_GetConfiguration(channel_, config);
            config[BHDRV_CONFIG_RT2] = 1;
            config[BHDRV_CONFIG_RT1] = 1;
            config[BHDRV_CONFIG_RT1 + 1] = 0;
            BHDrv_SetConfiguration(channel_, config);
        }
        std::uint8_t connection[BHDRV_CONNECTION_SIZE];
        const int service = BHDrv_ConnectByAddr(channel_, 0, 1, 3);
        if (service >= 0 && BHDrv_FetchConnection(service, connection) == 0 &&
            connection[BHDRV_CONN_RESULT] == BHDRV_RESULT_SUCCESS)
            address_.assign(connection + BHDRV_CONN_LONG_ADDRESS, connection + BHDRV_CONN_LONG_ADDRESS + 5);
    }
    ~SimulatedLine() {
        if (channel_ >= 0)
            BHDrv_CloseChannel(channel_);
        session_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    bool ready() const { return address_.size() == 5; }

    // Data bytes of the answer, or -1 on failure.
    int command3() {
        const int service = BHDrv_DoCommand(channel_, 3, 1, nullptr, 0, 0, address_.data());
        std::uint8_t confirmation[BHDRV_CONFIRMATION_SIZE];
        if (service < 0 || BHDrv_FetchConfirmation(service, confirmation) != 0 ||
            confirmation[BHDRV_CONF_RESULT] != BHDRV_RESULT_SUCCESS)
            return -1;
        return confirmation[BHDRV_CONF_DATA_COUNT];
    }

private:
    static SlaveOptions options(bool pace) {
        SlaveOptions o;
        o.pace = pace;
        o.turnaroundMs = simTurnaroundMs;
        o.answerPreambles = benchPreambles;
        return o;
    }

    TransmitterModel model_;
    SlaveSession session_;
    std::thread thread_;
    int channel_ = -1;
    std::vector<std::uint8_t> address_;
};

// Characters of a long-frame request without data and of its answer, the
// device's turnaround, and RT2 (8 characters) that a master leaves the line
// to the other master after each transaction.
double wireLimitMs(int answerData) {
    const int request = benchPreambles + 1 + 5 + 1 + 1 + 1;
    const int answer = benchPreambles + 1 + 5 + 1 + 1 + 2 + answerData + 1;
    constexpr int rt2Characters = 8;
    return (request + answer + rt2Characters) * hartkit::characterMs + simTurnaroundMs;
}

void BM_Command3Paced(benchmark::State& state) {
    SimulatedLine line(true);
    if (!line.ready()) {
        state.SkipWithError("no simulator connection");
        return;
    }
    int data = 0;
    double totalMs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        data = line.command3();
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (data < 0) {
            state.SkipWithError("command 3 failed");
            return;
        }
    }
    const double limit = wireLimitMs(data);
    const double perTransaction = totalMs / static_cast<double>(state.iterations());
    state.counters["wire_limit_ms"] = limit;
    state.counters["per_transaction_ms"] = perTransaction;
    state.counters["ratio_to_wire"] = perTransaction / limit;
    state.counters["kit_overhead_pct"] = (perTransaction / limit - 1.0) * 100.0;
}
BENCHMARK(BM_Command3Paced)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Command3Unpaced(benchmark::State& state) {
    SimulatedLine line(false);
    if (!line.ready()) {
        state.SkipWithError("no simulator connection");
        return;
    }
    for (auto _ : state) {
        if (line.command3() < 0) {
            state.SkipWithError("command 3 failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Command3Unpaced)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// Recording into a data buffer at instrument rate, and the least-squares
// linearity of a long position test (copies and residual buffer included).
#include "profiles/BufferNumerics.h"
#include "profiles/DUTInfo.h"
#include "profiles/DataBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// 10 million points into a fresh buffer per iteration: every block is memory
// the system hands out for the first time.
void putPoint10MFresh(benchmark::State& state) {
    constexpr int points = 10'000'000;
    for (auto _ : state) {
        DataBuffer buffer;
        double v = 0.0;
        for (int i = 0; i < points; ++i) {
            buffer.putPoint(v);
            v += 0.25;
        }
        benchmark::DoNotOptimize(buffer.getCount());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(putPoint10MFresh)->Unit(benchmark::kMillisecond);

// 10 million points into one buffer that is reset before each recording, as a
// profile resets its buffers at the start of every run.
void putPoint10MAfterReset(benchmark::State& state) {
    constexpr int points = 10'000'000;
    DataBuffer buffer;
    for (int i = 0; i < points; ++i) { // the previous run, outside the timing
        buffer.putPoint(0.0);
    }
    for (auto _ : state) {
        buffer.reset();
        double v = 0.0;
        for (int i = 0; i < points; ++i) {
            buffer.putPoint(v);
            v += 0.25;
        }
        benchmark::DoNotOptimize(buffer.getCount());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(putPoint10MAfterReset)->Unit(benchmark::kMillisecond);

// Two 100,000-point buffers: a reference position and a slightly bent output.
void lsqLinearity100k(benchmark::State& state) {
    constexpr int points = 100'000;
    DataBuffer reference;
    DataBuffer measured;
    for (int i = 0; i < points; ++i) {
        const double x = i * 0.01;
        reference.putPoint(x);
        measured.putPoint(2.0 * x + 0.001 * std::sin(x));
    }
    DataBuffer residuals;
    DUTInfo record;
    record.digitalAddress = 9;
    double gradient = 0.0;
    for (auto _ : state) {
        const double linearity =
            numerics::calculateLSQLinearity(&reference, &measured, &residuals, &record, gradient, 0, {});
        benchmark::DoNotOptimize(linearity);
    }
    state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(lsqLinearity100k)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

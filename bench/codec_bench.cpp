// Micro-benchmarks of the hot path of a shot: the device codec's Ball parse
// and the GSPro ball message builder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "base/Log.h"
#include "device_link/DeviceProtocol.h"
#include "senders/ModeSendGSpro.h"

namespace {

const std::string kBallBody =
    R"({"Type":"Ball","Data":{"ShotID":"42","Speed_kph":"231.4","Launch_deg":"12.3",)"
    R"("Azimuth_deg":"-1.7","TotalSpin_rpm":"2840","BackSpin_rpm":"2790","SideSpin_rpm":"-410",)"
    R"("FlightCarry_meters":"201.6"}})";

void BallParse(benchmark::State& state) {
    const sevrin::DeviceProtocol codec;
    for (auto _ : state) {
        sevrin::BallData ball = codec.ParseBallData(kBallBody);
        benchmark::DoNotOptimize(ball);
    }
}
BENCHMARK(BallParse);

void GSProBallBuild(benchmark::State& state) {
    // Nothing listens on port 1 and the sender retries only hourly: this
    // measures the builder alone. Its one failed connect is not news.
    sevrin::Log::SetSinks([](const std::string&) {}, [](const std::string&) {});
    sevrin::ModeSendGSproOptions options;
    options.link.port = 1;
    options.link.reconnectPeriod = std::chrono::hours(1);
    sevrin::ModeSendGSpro sender(options);
    const sevrin::BallData ball = sevrin::DeviceProtocol().ParseBallData(kBallBody);
    for (auto _ : state) {
        std::string message = sender.BuildBallMessage(ball);
        benchmark::DoNotOptimize(message);
    }
}
BENCHMARK(GSProBallBuild);

}  // namespace

BENCHMARK_MAIN();

// Micro-benchmarks of the hot path of a shot: the device codec's Ball parse,
// the GSPro ball message builder, and what handing a message to an output
// costs (its worker asleep or still looking) against running it on the
// device link's own event loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/Log.h"
#include "device_link/DeviceProtocol.h"
#include "outputs/Output.h"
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

// What the device link's thread does with a Ball frame's body: its type,
// then its record; read twice from the text, or once.
void BallTypeAndRecordReadTwice(benchmark::State& state) {
    const sevrin::DeviceProtocol codec;
    for (auto _ : state) {
        std::string type = codec.GetMessageType(kBallBody);
        sevrin::BallData ball = codec.ParseBallData(kBallBody);
        benchmark::DoNotOptimize(type);
        benchmark::DoNotOptimize(ball);
    }
}
BENCHMARK(BallTypeAndRecordReadTwice);

void BallTypeAndRecordReadOnce(benchmark::State& state) {
    const sevrin::DeviceProtocol codec;
    for (auto _ : state) {
        const sevrin::DeviceProtocol::Message message = codec.Read(kBallBody);
        sevrin::BallData ball = codec.ParseBallData(message);
        benchmark::DoNotOptimize(message.Type());
        benchmark::DoNotOptimize(ball);
    }
}
BENCHMARK(BallTypeAndRecordReadOnce);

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

using Clock = std::chrono::steady_clock;

// Stamps the moment its output's worker hands it a ball.
class StampingSender : public sevrin::IModeSend {
public:
    void SendHeartbeat() override {}
    void SendReady(bool) override {}
    void SendBallData(sevrin::BallData) override {
        m_at.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    }
    void SendClubData(sevrin::ClubData) override {}
    Clock::rep TakeStamp() {
        Clock::rep at = 0;
        while ((at = m_at.exchange(0, std::memory_order_acquire)) == 0) {
        }
        return at;
    }

private:
    std::atomic<Clock::rep> m_at{0};
};

class NoListener : public sevrin::IOutputListener {
public:
    void OnOutputResult(const sevrin::OutputResult&) override {}
    void OnOutputStopped(std::uint64_t) override {}
    void OnOutputChanged() override {}
};

// From Post on the device link's thread to the sender's call on the
// output's worker. spin 0: the worker sleeps between messages, as after a
// quiet moment; otherwise it still looks, as when a club follows its ball.
void HandOff(benchmark::State& state, std::chrono::microseconds spin) {
    NoListener listener;
    auto owned = std::make_unique<StampingSender>();
    StampingSender& sender = *owned;
    sevrin::OutputOptions options;
    options.spin = spin;
    sevrin::Output output(1, sevrin::OutputConfig{}, std::move(owned), listener, options);
    const auto ball = sevrin::OutputMessage::Ball(sevrin::BallData{}, 1);
    for (auto _ : state) {
        // Asleep by now, or still looking: as the case says.
        if (spin.count() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const Clock::rep posted = Clock::now().time_since_epoch().count();
        output.Post(ball);
        const Clock::rep at = sender.TakeStamp();
        state.SetIterationTime(std::chrono::duration<double>(Clock::duration(at - posted)).count());
    }
}
void HandOffToASleepingWorker(benchmark::State& state) {
    HandOff(state, std::chrono::microseconds(0));
}
void HandOffToALookingWorker(benchmark::State& state) {
    HandOff(state, sevrin::OutputOptions{}.spin);
}
BENCHMARK(HandOffToASleepingWorker)->UseManualTime();
BENCHMARK(HandOffToALookingWorker)->UseManualTime();

// The same message run on the link's own loop instead: posted by the
// handler that parsed it, run once that handler returns.
void PostOnTheLinksOwnLoop(benchmark::State& state) {
    boost::asio::io_context loop;
    auto work = boost::asio::make_work_guard(loop);
    std::thread thread([&] { loop.run(); });
    std::atomic<Clock::rep> latency{0};
    for (auto _ : state) {
        boost::asio::post(loop, [&] {
            const Clock::rep posted = Clock::now().time_since_epoch().count();
            boost::asio::post(loop, [&, posted] {
                latency.store(Clock::now().time_since_epoch().count() - posted);
            });
        });
        Clock::rep took = 0;
        while ((took = latency.exchange(0)) == 0) {
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::duration(took)).count());
    }
    work.reset();
    thread.join();
}
BENCHMARK(PostOnTheLinksOwnLoop)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

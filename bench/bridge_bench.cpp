// Measures the built sevrin-bridge on loopback: shot latency against a raw
// relay floor, idle CPU, peak RSS, start and shutdown times, burst throughput.
// Prints a table and writes JSON. Run through scripts/bench.sh.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchDevice.h"
#include "RawRelay.h"
#include "SimSink.h"
#include "base/Log.h"
#include "device_link/DeviceProtocol.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/WsTestClient.h"
#include "platform/SocketApi.h"

namespace sevrin::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ChildProcess;

constexpr uint16_t kDiscoveryPort = 18000;  // where the bridge sends discovery
// Whole shots an output's queue holds (OutputOptions::queueCapacity, 32
// messages): the most a burst keeps on its way.
constexpr std::size_t kQueueShots = 16;

struct Settings {
    int shots = 1000;
    // A Ball alone waits out the bridge's shot window for its Club, so a
    // round of those takes the window per shot: a few are enough.
    int loneShots = 20;
    int rounds = 3;
    int idleSeconds = 60;
    int burst = 2000;
    int lifeRuns = 5;
    std::string jsonPath = "bench/results.json";
    std::string microPath;  // Google Benchmark JSON to merge in
    // The bridge shares its shots on the bus (--frp) with two programs
    // connected, to show what that costs the simulator's link.
    bool frp = false;
    // Between one shot's arrival and the next ball. 0: back to back. A
    // golfer's shots are seconds apart: with a gap, a shot meets a bridge
    // that is done with the last one (with --frp, the bus too), as in play.
    std::chrono::milliseconds shotGap{0};
    // Shots 1 s apart, as a golfer plays, with sharing off and on (two
    // programs on the bus): this many through each, the relay's in between.
    int playShots = 40;
};

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    std::size_t rank =
        static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size()) + 0.999999);
    rank = std::clamp<std::size_t>(rank, 1, v.size());
    return v[rank - 1];
}

std::vector<std::string> BridgeCommand(uint16_t simPort, bool frp,
                                       const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args;
    // As root the bridge would add an address to a real adapter: never here.
    if (geteuid() == 0) {
        args = {"/usr/bin/setpriv", "--bounding-set=-net_admin", "--inh-caps=-net_admin", "--"};
    }
    for (const std::string& a :
         {test::ProgramPath("sevrin-bridge"), std::string("--discovery-target"),
          std::string("127.0.0.1"), std::string("--sim-port"), std::to_string(simPort)}) {
        args.push_back(a);
    }
    if (frp) {
        args.push_back("--frp");
        args.push_back("0");
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A program that took the connection and never reads: its output's queue
// fills while the others go on.
class StalledListener {
public:
    StalledListener() : m_socket(platform::OpenTcpSocket()) {
        platform::Endpoint4 at;
        platform::ParseIPv4Literal("127.0.0.1", at.address);
        if (platform::Bind(m_socket, at) && platform::Listen(m_socket, 4)) {
            m_port = platform::LocalPort(m_socket);
        }
    }
    ~StalledListener() { platform::CloseSocket(m_socket); }
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;
    uint16_t Port() const { return m_port; }

private:
    platform::SocketHandle m_socket;
    uint16_t m_port = 0;
};

// utime + stime of a process, in seconds.
// CPU time of the process in seconds, from the scheduler's nanosecond
// counters of each of its threads: /proc/PID/stat counts whole clock ticks,
// too coarse for the few milliseconds an idle bridge uses in a minute. The
// idle windows measured here start no threads, so none ends unseen. Falls back
// to the tick counts when the counters are not there.
double CpuSeconds(int pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    unsigned long long ns = 0;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long onCpu = 0;
        if (schedstat >> onCpu) {
            ns += onCpu;
            any = true;
        }
    }
    if (any) return static_cast<double>(ns) / 1e9;

    std::ifstream stat(proc + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line of /proc/PID/status in kB (VmHWM, VmRSS).
double StatusKb(int pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1));
    }
    return -1.0;
}

std::string BallFrame(int shotId) {
    return DeviceProtocol::AddLengthPrefix(
        R"({"Type":"Ball","Data":{"ShotID":")" + std::to_string(shotId) +
        R"(","Speed_kph":"231.4","Launch_deg":"12.3","Azimuth_deg":"-1.7","TotalSpin_rpm":"2840",)"
        R"("BackSpin_rpm":"2790","SideSpin_rpm":"-410","FlightCarry_meters":"201.6"}})");
}

std::string ClubFrame(int shotId) {
    return DeviceProtocol::AddLengthPrefix(
        R"({"Type":"Club","Data":{"ShotID":")" + std::to_string(shotId) +
        R"(","Speed_kph":"158.2","Smash":"1.46","FaceToTarget":"0.8","FaceToPath":"1.2",)"
        R"("AttackAngle":"-1.5","Lie":"0.4","Loft":"12.1","CloseRate":"2100"}})");
}

class Bench {
public:
    explicit Bench(Settings settings) : m_settings(std::move(settings)), m_device(kDiscoveryPort) {}

    int Run();

private:
    std::unique_ptr<ChildProcess> StartBridge(bool frp,
                                              const std::vector<std::string>& extra = {}) {
        return std::make_unique<ChildProcess>(
            ChildProcess::Options{BridgeCommand(m_sim.Port(), frp, extra),
                                  m_dir,
                                  {"XDG_RUNTIME_DIR=" + m_dir, "XDG_STATE_HOME=" + m_dir}});
    }
    std::unique_ptr<ChildProcess> StartBridge() { return StartBridge(m_settings.frp); }
    bool Connected(SimSink& sim) { return m_device.WaitOpen("", 15s) && sim.WaitClient(15s); }
    void StopBridge(std::unique_ptr<ChildProcess>& bridge) {
        bridge->Signal(SIGTERM);
        bridge->WaitForExit(10s);
        bridge.reset();
        m_device.WaitNoneOpen(5s);
    }
    void LifeCycle();
    // The bus under a flood: one program sends as fast as it can, ten read,
    // one stopped reading; the bridge's peak memory, whether a reader was
    // cut, and the time from SIGTERM to exit with all that going on.
    void FloodedBus();
    void IdleAndShots();
    // Two outputs, then one of them stalled: what the first's shots cost.
    void SeveralOutputs();
    // Shots 1 s apart through the bridge with sharing off and on, and the relay.
    void Play();
    // Rounds of Ball+Club shots through a bridge already connected, timed from
    // the Ball at the first simulator: the medians of their p50 and p99.
    bool PairRounds(const char* what, int& nextId, double& p50, double& p99);
    // With --frp: two programs on the bridge's bus, reading all it sends.
    void ConnectBusClients(const ChildProcess& bridge);
    // With --frp: waits until both programs have every shot so far finished.
    bool BusCaughtUp();
    // p50 and p99 of one round of shots through a path, in microseconds. With
    // pair, each shot is a Ball and a Club frame back to back, and the time is
    // the Club's, from its frame to its text at the simulator.
    // fromBall: the same pair's time from its Ball frame instead.
    bool LatencyRound(const std::string& path, SimSink& sim, bool viaBridge, bool pair,
                      int& nextId, double& p50, double& p99, bool fromBall = false);
    bool LatencyRound(const std::string& path, SimSink& sim, bool viaBridge, bool pair, int& nextId,
                      double& p50, double& p99, bool fromBall, int shots,
                      std::chrono::milliseconds gap);
    void Report();

    Settings m_settings;
    BenchDevice m_device;
    SimSink m_sim;
    std::string m_dir;
    nlohmann::ordered_json m_results;
    std::vector<std::string> m_problems;
    std::vector<std::unique_ptr<test::WsTestClient>> m_busClients;
    // Per program on the bus: the messages looked at, the shots seen finished.
    std::vector<std::pair<std::size_t, std::size_t>> m_busSeen;
    std::size_t m_busShots = 0;  // shots sent through the bridge since the bus joined
    int m_nextId = 1;            // device shot ids keep rising across bridges
};

bool Bench::BusCaughtUp() {
    for (std::size_t i = 0; i < m_busClients.size(); ++i) {
        auto& [looked, finished] = m_busSeen[i];
        const bool caughtUp = m_busClients[i]->WaitUntil(
            [&, this](const test::WsTestClient::State& state) {
                for (; looked < state.received.size(); ++looked) {
                    if (state.received[looked].text.find("\"kind\":\"shot.finished\"") !=
                        std::string::npos) {
                        ++finished;
                    }
                }
                return finished >= m_busShots || state.ended;
            },
            2s);
        if (!caughtUp || finished < m_busShots) return false;
    }
    return true;
}

void Bench::ConnectBusClients(const ChildProcess& bridge) {
    const std::string prefix = "FRP: sharing readiness and shots on ws://127.0.0.1:";
    const std::string line = bridge.WaitForOut(prefix, 10s);
    if (line.empty()) {
        m_problems.push_back("the bridge named no bus");
        return;
    }
    const auto port = static_cast<uint16_t>(std::stoi(line.substr(line.find(prefix) + prefix.size())));
    for (int i = 0; i < 2; ++i) {
        m_busSeen.emplace_back(0, 0);
        m_busClients.push_back(std::make_unique<test::WsTestClient>(port));
        if (!m_busClients.back()->WaitOpen()) m_problems.push_back("a program could not join the bus");
    }
}

void Bench::LifeCycle() {
    std::vector<double> starts, stops;
    for (int run = 0; run < m_settings.lifeRuns; ++run) {
        m_device.Answer(false);
        m_device.ResetFirstRequest();
        const Clock::time_point exec = Clock::now();
        auto bridge = StartBridge();
        Clock::time_point first;
        if (!m_device.FirstRequest(first, 10s)) {
            m_problems.push_back("no discovery request within 10 s");
            return;
        }
        starts.push_back(Micros(first - exec) / 1000.0);
        m_device.Answer(true);
        if (!Connected(m_sim)) {
            m_problems.push_back("the bridge did not connect for the shutdown run");
            return;
        }
        std::this_thread::sleep_for(300ms);
        const Clock::time_point term = Clock::now();
        bridge->Signal(SIGTERM);
        const int status = bridge->WaitForExit(10s);
        stops.push_back(Micros(Clock::now() - term) / 1000.0);
        if (status != 0) m_problems.push_back("bridge exit status " + std::to_string(status));
        bridge.reset();
        m_device.WaitNoneOpen(5s);
    }
    m_results["start_ms"] = Median(starts);
    m_results["shutdown_ms"] = Median(stops);
    m_results["shutdown_ms_max"] = *std::max_element(stops.begin(), stops.end());
}

void Bench::FloodedBus() {
    std::vector<double> stops;
    double peakKb = 0;
    for (int run = 0; run < m_settings.lifeRuns; ++run) {
        ChildProcess bridge(ChildProcess::Options{BridgeCommand(m_sim.Port(), true), m_dir,
                                                  {"XDG_RUNTIME_DIR=" + m_dir,
                                                   "XDG_STATE_HOME=" + m_dir}});
        const std::string prefix = "FRP: sharing readiness and shots on ws://127.0.0.1:";
        const std::string line = bridge.WaitForOut(prefix, 10s);
        if (line.empty()) {
            m_problems.push_back("the flooded bridge named no bus");
            return;
        }
        const auto port =
            static_cast<uint16_t>(std::stoi(line.substr(line.find(prefix) + prefix.size())));
        std::vector<std::unique_ptr<test::WsTestClient>> readers;
        for (int i = 0; i < 10; ++i) {
            readers.push_back(std::make_unique<test::WsTestClient>(port));
            readers.back()->WaitOpen();
        }
        // One that opens the WebSocket and never reads again.
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket stalled(io);
        stalled.open(boost::asio::ip::tcp::v4());
        stalled.set_option(boost::asio::socket_base::receive_buffer_size(4096));
        boost::system::error_code ec;
        stalled.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        const std::string upgrade =
            "GET /frp HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        boost::asio::write(stalled, boost::asio::buffer(upgrade), ec);
        test::WsTestClient flood(port);
        flood.WaitOpen();
        const std::string pad(200, 'p');
        for (int i = 0; i < 30000; ++i) {
            flood.Send(R"({"kind":"x.bench.flood","from":"f100df100df100d0","n":)" +
                       std::to_string(i) + R"(,"pad":")" + pad + "\"}");
        }
        readers.front()->WaitUntil(
            [](const test::WsTestClient::State& s) { return s.received.size() >= 20000; }, 20s);
        peakKb = std::max(peakKb, StatusKb(bridge.Pid(), "VmHWM"));
        const Clock::time_point term = Clock::now();
        bridge.Signal(SIGTERM);
        const int status = bridge.WaitForExit(10s);
        stops.push_back(Micros(Clock::now() - term) / 1000.0);
        if (status != 0) m_problems.push_back("flooded bridge exit status " + std::to_string(status));
        for (const auto& reader : readers) {
            reader->WaitUntil([](const test::WsTestClient::State& s) { return s.ended; }, 5s);
            const auto state = reader->Snapshot();
            if (state.closeCode != 1001 || state.received.empty() ||
                state.received.back().text.find("\"removed\":true") == std::string::npos) {
                m_problems.push_back("a reader on the flooded bus got no goodbye");
                break;
            }
        }
        for (const std::string& err : bridge.Err()) {
            if (err.find("is not reading") != std::string::npos &&
                err.find("127.0.0.1:" + std::to_string(stalled.local_endpoint(ec).port())) ==
                    std::string::npos) {
                m_problems.push_back("a reader was cut: " + err);
            }
        }
    }
    m_results["flood_shutdown_ms"] = Median(stops);
    m_results["flood_shutdown_ms_max"] = *std::max_element(stops.begin(), stops.end());
    m_results["flood_peak_rss_kb"] = peakKb;
}

bool Bench::LatencyRound(const std::string& path, SimSink& sim, bool viaBridge, bool pair,
                         int& nextId, double& p50, double& p99, bool fromBall) {
    return LatencyRound(path, sim, viaBridge, pair, nextId, p50, p99, fromBall,
                        pair ? m_settings.shots : m_settings.loneShots, m_settings.shotGap);
}

bool Bench::LatencyRound(const std::string& path, SimSink& sim, bool viaBridge, bool pair,
                         int& nextId, double& p50, double& p99, bool fromBall, int shots,
                         std::chrono::milliseconds gap) {
    std::vector<double> latencies;
    for (int i = 0; i < shots; ++i) {
        const int id = nextId++;
        const std::string number = std::to_string(id);
        // Only a ball message carries the number next to its units, and only a
        // club message says it contains club data; the relay passes the
        // device's own text.
        const Clock::time_point ballSent = Clock::now();
        if (pair) {
            sim.Expect(viaBridge ? "\"ContainsClubData\":true"
                                 : "\"Type\":\"Club\",\"Data\":{\"ShotID\":\"" + number + "\"");
            if (!m_device.Send(path, BallFrame(id))) return false;
        } else {
            sim.Expect(viaBridge ? "\"ShotNumber\":" + number + ",\"Units\""
                                 : "\"ShotID\":\"" + number + "\"");
        }
        const Clock::time_point sent = Clock::now();
        if (!m_device.Send(path, pair ? ClubFrame(id) : BallFrame(id))) return false;
        Clock::time_point arrived;
        if (!sim.Arrived(arrived, 2s)) return false;
        latencies.push_back(Micros(arrived - (fromBall ? ballSent : sent)));
        if (viaBridge && !m_busClients.empty()) {
            // A lone ball finishes on the bus when the next ball comes.
            ++m_busShots;
            if (pair && gap.count() > 0 && !BusCaughtUp()) {
                m_problems.push_back("a shot did not finish on the bus within 2 s");
                return false;
            }
        }
        std::this_thread::sleep_until(arrived + gap);
    }
    p50 = Percentile(latencies, 50);
    p99 = Percentile(latencies, 99);
    return true;
}

void Bench::IdleAndShots() {
    // Searching: nobody answers discovery.
    m_device.Answer(false);
    auto bridge = StartBridge();
    if (m_settings.frp) ConnectBusClients(*bridge);
    std::this_thread::sleep_for(2s);
    const int pid = bridge->Pid();
    double before = CpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(m_settings.idleSeconds));
    m_results["idle_cpu_searching_s_per_min"] =
        (CpuSeconds(pid) - before) * 60.0 / m_settings.idleSeconds;

    // Connected to both, only the device's heartbeat going on.
    m_device.Heartbeats(true);
    m_device.Answer(true);
    if (!Connected(m_sim)) {
        m_problems.push_back("the bridge did not connect");
        StopBridge(bridge);
        return;
    }
    std::this_thread::sleep_for(2s);
    before = CpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(m_settings.idleSeconds));
    m_results["idle_cpu_connected_s_per_min"] =
        (CpuSeconds(pid) - before) * 60.0 / m_settings.idleSeconds;
    m_results["rss_idle_kb"] = StatusKb(pid, "VmRSS");

    // Latency, through the bridge and through the floor relay, round by round.
    m_device.Heartbeats(false);
    int& nextId = m_nextId;
    SimSink floorSim;
    RawRelay relay(m_device.WsPort(), floorSim.Port());
    if (!relay.Ok() || !m_device.WaitOpen("/relay", 5s) || !floorSim.WaitClient(5s)) {
        m_problems.push_back("the raw relay did not connect");
    }
    // Bridge and floor take turns round by round, so that both see the same
    // machine; the Ball+Club pair is measured the same way.
    // The third kind: the pair again, timed from its Ball (what the shot
    // window costs a Ball whose Club comes at once).
    for (const int kind : {0, 1, 2}) {
        const bool pair = kind > 0;
        const bool fromBall = kind == 2;
        const std::string key = kind == 1 ? "pair_club_" : kind == 2 ? "pair_ball_" : "";
        std::vector<double> bridge50, bridge99, floor50, floor99;
        for (int round = 0; round < m_settings.rounds; ++round) {
            double p50 = 0, p99 = 0;
            if (LatencyRound("", m_sim, true, pair, nextId, p50, p99, fromBall)) {
                bridge50.push_back(p50);
                bridge99.push_back(p99);
            } else {
                m_problems.push_back("a shot through the bridge did not arrive within 2 s");
                break;
            }
            if (LatencyRound("/relay", floorSim, false, pair, nextId, p50, p99, fromBall)) {
                floor50.push_back(p50);
                floor99.push_back(p99);
            } else {
                m_problems.push_back("a shot through the relay did not arrive within 2 s");
                break;
            }
        }
        m_results[key + "latency_p50_us"] = Median(bridge50);
        m_results[key + "latency_p99_us"] = Median(bridge99);
        m_results[key + "floor_p50_us"] = Median(floor50);
        m_results[key + "floor_p99_us"] = Median(floor99);
        const double floorP99 = Median(floor99);
        m_results[key + "p99_ratio_to_floor"] = floorP99 > 0 ? Median(bridge99) / floorP99 : 0.0;
        if (pair && !fromBall)
            m_results["shots_measured"] = static_cast<int>(bridge50.size()) * m_settings.shots;
    }
    m_results["pair_ball_p50_over_floor_us"] = m_results.value("pair_ball_latency_p50_us", 0.0) -
                                               m_results.value("pair_ball_floor_p50_us", 0.0);
    m_results["pair_ball_p50_ratio_to_floor"] =
        m_results.value("pair_ball_floor_p50_us", 0.0) > 0
            ? m_results.value("pair_ball_latency_p50_us", 0.0) /
                  m_results.value("pair_ball_floor_p50_us", 0.0)
            : 0.0;
    m_results["peak_rss_kb_after_shots"] = StatusKb(pid, "VmHWM");

    // Bursts: every shot (its Ball and Club) sent back to back, as long as
    // no more are on their way than an output's queue holds (beyond that the
    // queue refuses them, by design); how fast the shot messages come out.
    std::vector<double> rates;
    std::size_t lost = 0;
    const std::size_t inFlight = kQueueShots;
    for (int round = 0; round < 3; ++round) {
        m_sim.Count("\"ContainsClubData\":true");
        const Clock::time_point first = Clock::now();
        for (int i = 0; i < m_settings.burst; ++i) {
            const int id = nextId++;
            const auto sent = static_cast<std::size_t>(i);
            const auto deadline = Clock::now() + 2s;
            while (sent >= inFlight && m_sim.Counted() < sent - inFlight + 1 &&
                   Clock::now() < deadline) {
                std::this_thread::yield();
            }
            m_device.Send("", BallFrame(id));
            m_device.Send("", ClubFrame(id));
        }
        Clock::time_point last;
        const std::size_t got =
            m_sim.WaitCount(static_cast<std::size_t>(m_settings.burst), 2s, last);
        lost += static_cast<std::size_t>(m_settings.burst) - got;
        if (got > 0) rates.push_back(static_cast<double>(got) / (Micros(last - first) / 1e6));
    }
    m_results["burst_messages"] = m_settings.burst;
    m_results["burst_msgs_per_s"] = Median(rates);
    m_results["burst_lost"] = lost;
    m_results["peak_rss_kb_end"] = StatusKb(pid, "VmHWM");
    m_results["frp"] = m_settings.frp;
    m_results["shot_gap_ms"] = static_cast<int>(m_settings.shotGap.count());
    if (m_settings.frp) {
        std::size_t received = 0;
        for (const auto& client : m_busClients) {
            const auto state = client->Snapshot();
            received += state.received.size();
            // A reader let go before the end did not get what it was owed.
            if (state.ended) m_problems.push_back("a program on the bus was disconnected");
        }
        m_results["frp_messages_received"] = received;
        for (const std::string& line : bridge->Err()) {
            if (line.rfind("FRP", 0) == 0) m_problems.push_back("the bridge said: " + line);
        }
    }
    StopBridge(bridge);
    m_busClients.clear();
}

bool Bench::PairRounds(const char* what, int& nextId, double& p50, double& p99) {
    std::vector<double> all50, all99;
    for (int round = 0; round < m_settings.rounds; ++round) {
        double r50 = 0, r99 = 0;
        if (!LatencyRound("", m_sim, true, true, nextId, r50, r99, true, m_settings.shots,
                          std::chrono::milliseconds(0))) {
            m_problems.push_back(std::string("a shot through the bridge (") + what +
                                 ") did not arrive within 2 s");
            return false;
        }
        all50.push_back(r50);
        all99.push_back(r99);
    }
    p50 = Median(all50);
    p99 = Median(all99);
    return true;
}

void Bench::SeveralOutputs() {
    const double floorP50 = m_results.value("pair_ball_floor_p50_us", 0.0);
    const double floorP99 = m_results.value("pair_ball_floor_p99_us", 0.0);
    const std::string first = "gspro:" + std::to_string(m_sim.Port());
    struct Run {
        const char* key;
        const char* what;
        std::string second;
    };
    SimSink secondSim;
    StalledListener stalled;
    // The one output again first, as --output gives it and as these rounds
    // run (back to back, without the relay's in between): what the others
    // are held against.
    const Run runs[] = {
        {"one_output_", "one output", ""},
        {"two_outputs_", "two outputs", "gspro:" + std::to_string(secondSim.Port())},
        {"stalled_other_", "one output stalled", "gspro:" + std::to_string(stalled.Port())},
    };
    for (const Run& run : runs) {
        m_device.Answer(true);
        std::vector<std::string> args = {"--output", first};
        if (!run.second.empty()) {
            args.push_back("--output");
            args.push_back(run.second);
        }
        auto bridge = StartBridge(false, args);
        const bool second = run.key[0] != 't' || secondSim.WaitClient(15s);
        const double oneP99 = m_results.value("one_output_p99_us", 0.0);
        if (!Connected(m_sim) || !second) {
            m_problems.push_back(std::string("the bridge with ") + run.what + " did not connect");
            StopBridge(bridge);
            continue;
        }
        double p50 = 0, p99 = 0;
        if (PairRounds(run.what, m_nextId, p50, p99)) {
            const std::string key = run.key;
            m_results[key + "p50_us"] = p50;
            m_results[key + "p99_us"] = p99;
            m_results[key + "p50_ratio_to_floor"] = floorP50 > 0 ? p50 / floorP50 : 0.0;
            m_results[key + "p99_ratio_to_floor"] = floorP99 > 0 ? p99 / floorP99 : 0.0;
            if (!run.second.empty()) m_results[key + "p99_added_us"] = p99 - oneP99;
        }
        StopBridge(bridge);
    }
}

void Bench::Play() {
    if (m_settings.playShots <= 0) return;
    // Rounds of half the shots each, taking turns, so that all three meet the
    // same machine.
    const int perRound = std::max(1, m_settings.playShots / 2);
    const auto gap = std::chrono::milliseconds(1000);
    std::vector<double> off50, off99, on50, on99, floor50, floor99;
    SimSink floorSim;
    RawRelay relay(m_device.WsPort(), floorSim.Port());
    if (!relay.Ok() || !m_device.WaitOpen("/relay", 5s) || !floorSim.WaitClient(5s)) {
        m_problems.push_back("the raw relay did not connect for the play rounds");
        return;
    }
    for (int round = 0; round < 2; ++round) {
        for (const bool frp : {false, true}) {
            m_device.Answer(true);
            auto bridge = StartBridge(frp);
            if (frp) ConnectBusClients(*bridge);
            if (!Connected(m_sim)) {
                m_problems.push_back("the bridge did not connect for the play rounds");
                StopBridge(bridge);
                return;
            }
            m_busShots = 0;
            for (auto& seen : m_busSeen) seen = {0, 0};
            double p50 = 0, p99 = 0;
            if (LatencyRound("", m_sim, true, true, m_nextId, p50, p99, true, perRound, gap)) {
                (frp ? on50 : off50).push_back(p50);
                (frp ? on99 : off99).push_back(p99);
            } else {
                m_problems.push_back("a shot 1 s after the last did not arrive within 2 s");
            }
            if (frp) {
                for (const auto& client : m_busClients) {
                    if (client->Snapshot().ended) {
                        m_problems.push_back("a program on the bus was disconnected");
                    }
                }
            }
            StopBridge(bridge);
            m_busClients.clear();
            m_busSeen.clear();
        }
        double p50 = 0, p99 = 0;
        if (LatencyRound("/relay", floorSim, false, true, m_nextId, p50, p99, true, perRound,
                         gap)) {
            floor50.push_back(p50);
            floor99.push_back(p99);
        }
    }
    const auto put = [this](const std::string& key, const std::vector<double>& values) {
        m_results[key] = Median(values);
    };
    put("play_frp_off_p50_us", off50);
    put("play_frp_off_p99_us", off99);
    put("play_frp_on_p50_us", on50);
    put("play_frp_on_p99_us", on99);
    put("play_floor_p50_us", floor50);
    put("play_floor_p99_us", floor99);
    const auto change = [](double on, double off) { return off > 0 ? on / off - 1.0 : 0.0; };
    m_results["play_frp_p50_change"] = change(Median(on50), Median(off50));
    m_results["play_frp_p99_change"] = change(Median(on99), Median(off99));
    for (const char* side : {"off", "on"}) {
        for (const char* p : {"p50", "p99"}) {
            const std::string key = std::string("play_frp_") + side + "_" + p;
            const double floor = m_results.value(std::string("play_floor_") + p + "_us", 0.0);
            m_results[key + "_ratio_to_floor"] =
                floor > 0 ? m_results.value(key + "_us", 0.0) / floor : 0.0;
        }
    }
    m_results["play_shots"] = perRound * 2;
}

void Bench::Report() {
    if (!m_settings.microPath.empty()) {
        std::ifstream micro(m_settings.microPath);
        const auto j = nlohmann::json::parse(micro, nullptr, false);
        if (j.is_object() && j.contains("benchmarks")) {
            for (const auto& b : j["benchmarks"]) {
                if (b.value("run_type", "") == "aggregate" &&
                    b.value("aggregate_name", "") != "median")
                    continue;
                std::string name = b.value("run_name", b.value("name", ""));
                m_results["micro_" + name + "_ns"] = b.value("real_time", 0.0);
            }
        }
    }
    if (!m_problems.empty()) m_results["problems"] = m_problems;

    auto num = [this](const char* key) {
        return m_results.contains(key) ? m_results[key].get<double>() : -1.0;
    };
    auto row = [](const std::string& what, const std::string& value, const std::string& goal) {
        std::printf("| %-44s | %-18s | %-22s |\n", what.c_str(), value.c_str(), goal.c_str());
    };
    auto fmt = [](double v, const char* unit, int decimals = 1) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f %s", decimals, v, unit);
        return std::string(text);
    };
    row("measure", "value", "goal");
    std::printf("|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(20, '-').c_str(),
                std::string(24, '-').c_str());
    // A shot is its Ball and its Club: the Ball's time to the simulator is the
    // shot's latency. A Ball alone waits out the shot window by design.
    row("shot (Ball, Club at once) p50 (bridge)", fmt(num("pair_ball_latency_p50_us"), "us"),
        "<= floor + 15 us");
    row("shot (Ball, Club at once) p99 (bridge)", fmt(num("pair_ball_latency_p99_us"), "us"),
        "< 1000 us");
    row("shot p50 (raw relay floor)", fmt(num("pair_ball_floor_p50_us"), "us"), "");
    row("shot p99 (raw relay floor)", fmt(num("pair_ball_floor_p99_us"), "us"), "");
    row("p50 bridge - floor", fmt(num("pair_ball_p50_over_floor_us"), "us"), "<= 15 us");
    row("p99 ratio bridge / floor", fmt(num("pair_ball_p99_ratio_to_floor"), "x", 2),
        "<= 1.8x (quiet machine)");
    row("one output (as --output), p50 / p99",
        fmt(num("one_output_p50_us"), "") + "/ " + fmt(num("one_output_p99_us"), "us"), "");
    row("two outputs: the first's p50", fmt(num("two_outputs_p50_us"), "us"), "");
    row("two outputs: the first's p99", fmt(num("two_outputs_p99_us"), "us"), "");
    row("two outputs: p99 added by the second", fmt(num("two_outputs_p99_added_us"), "us"),
        "< 20 us over one output");
    row("two outputs: p99 ratio to floor", fmt(num("two_outputs_p99_ratio_to_floor"), "x", 2), "");
    row("one output stalled: the other's p50", fmt(num("stalled_other_p50_us"), "us"), "");
    row("one output stalled: the other's p99", fmt(num("stalled_other_p99_us"), "us"),
        "= one output's p99");
    row("one output stalled: p99 added", fmt(num("stalled_other_p99_added_us"), "us"),
        "~ 0 us over one output");
    row("one output stalled: p99 ratio to floor",
        fmt(num("stalled_other_p99_ratio_to_floor"), "x", 2), "");
    row("shots 1 s apart, FRP off: p50 / p99",
        fmt(num("play_frp_off_p50_us"), "") + "/ " + fmt(num("play_frp_off_p99_us"), "us"), "");
    row("shots 1 s apart, FRP on, 2 readers: p50 / p99",
        fmt(num("play_frp_on_p50_us"), "") + "/ " + fmt(num("play_frp_on_p99_us"), "us"), "");
    row("shots 1 s apart, raw relay floor: p50 / p99",
        fmt(num("play_floor_p50_us"), "") + "/ " + fmt(num("play_floor_p99_us"), "us"), "");
    row("FRP on against off, p50 change", fmt(100.0 * num("play_frp_p50_change"), "%"),
        "within 10 %");
    row("FRP on against off, p99 change", fmt(100.0 * num("play_frp_p99_change"), "%"),
        "within 10 %");
    row("Club after Ball p50 (bridge)", fmt(num("pair_club_latency_p50_us"), "us"), "");
    row("Club after Ball p99 (bridge)", fmt(num("pair_club_latency_p99_us"), "us"), "");
    row("Club after Ball p99 (raw relay floor)", fmt(num("pair_club_floor_p99_us"), "us"), "");
    row("lone Ball p50 (bridge: the shot window)", fmt(num("latency_p50_us") / 1000.0, "ms"), "");
    row("lone Ball p99 (bridge: the shot window)", fmt(num("latency_p99_us") / 1000.0, "ms"),
        "window + < 1 ms");
    row("idle CPU, searching (no device)", fmt(num("idle_cpu_searching_s_per_min"), "s/min", 3),
        "< 0.06 s/min");
    row("idle CPU, connected, no shots", fmt(num("idle_cpu_connected_s_per_min"), "s/min", 3),
        "< 0.06 s/min");
    row("peak RSS after " + std::to_string(static_cast<int>(num("shots_measured"))) + " shots",
        fmt(num("peak_rss_kb_after_shots") / 1024.0, "MB", 2), "< 10 MB");
    row("start (exec to first discovery datagram)", fmt(num("start_ms"), "ms"), "");
    row("shutdown (SIGTERM to exit, connected)", fmt(num("shutdown_ms"), "ms"), "< 200 ms");
    row("shutdown, bus flooded (median / max)",
        fmt(num("flood_shutdown_ms"), "/ ") + fmt(num("flood_shutdown_ms_max"), "ms"), "< 200 ms");
    row("peak RSS, bus flooded, 10 readers, 1 stalled",
        fmt(num("flood_peak_rss_kb") / 1024.0, "MB", 1), "bounded");
    row("burst (" + std::to_string(m_settings.burst) + " shots, <= 16 on their way)",
        fmt(num("burst_msgs_per_s"), "msg/s", 0),
        "lost: " + std::to_string(m_results.value("burst_lost", 0)));
    for (const auto& item : m_results.items()) {
        if (item.key().rfind("micro_", 0) == 0) {
            row(item.key().substr(6, item.key().size() - 9), fmt(item.value().get<double>(), "ns"),
                "");
        }
    }
    for (const std::string& p : m_problems) std::printf("problem: %s\n", p.c_str());

    std::ofstream out(m_settings.jsonPath);
    out << m_results.dump(2) << "\n";
    std::printf("written to %s\n", m_settings.jsonPath.c_str());
}

int Bench::Run() {
    if (!m_device.Ok() || m_sim.Port() == 0) {
        std::fprintf(stderr, "bench: cannot listen on 127.0.0.1 (is port %u taken?)\n",
                     kDiscoveryPort);
        return 1;
    }
    char pattern[] = "/tmp/sevrin-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    m_dir = pattern;

    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            m_results["cpu"] = line.substr(line.find(':') + 2);
            break;
        }
    }
    // The cores this run may use, as nproc counts them: a run pinned with
    // taskset says so, where the machine's count would not.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    m_results["nproc"] = sched_getaffinity(0, sizeof cores, &cores) == 0
                             ? CPU_COUNT(&cores)
                             : static_cast<int>(std::thread::hardware_concurrency());

    LifeCycle();
    FloodedBus();
    IdleAndShots();
    SeveralOutputs();
    Play();
    Report();
    std::remove(m_dir.c_str());
    return m_problems.empty() ? 0 : 1;
}

}  // namespace
}  // namespace sevrin::bench

int main(int argc, char** argv) {
    sevrin::bench::Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--shots")
            settings.shots = std::stoi(value);
        else if (name == "--rounds")
            settings.rounds = std::stoi(value);
        else if (name == "--idle-seconds")
            settings.idleSeconds = std::stoi(value);
        else if (name == "--burst")
            settings.burst = std::stoi(value);
        else if (name == "--life-runs")
            settings.lifeRuns = std::stoi(value);
        else if (name == "--json")
            settings.jsonPath = value;
        else if (name == "--micro")
            settings.microPath = value;
        else if (name == "--frp")
            settings.frp = value == "on";
        else if (name == "--shot-gap-ms")
            settings.shotGap = std::chrono::milliseconds(std::stoi(value));
        else if (name == "--play-shots")
            settings.playShots = std::stoi(value);
        else {
            std::fprintf(stderr, "bridge_bench: unknown option %s\n", name.c_str());
            return 2;
        }
    }
    sevrin::bench::Bench bench(settings);
    return bench.Run();
}

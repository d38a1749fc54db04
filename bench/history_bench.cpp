// How fast the session page's server reads and answers a long shot log: a
// file of 100,000 rows (years of practice) read from cold, then the answers
// the page asks for when it loads, and a row added while it is open; and all
// of it through the bridge's HTTP server, as a browser gets it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "frp/FrpEndpoint.h"
#include "history/ShotTime.h"
#include "web/SessionPage.h"

namespace {

constexpr int kRows = 100'000;
const char* const kHeader =
    "time,shot,simulator,delivered,test,ball speed (mph),ball speed (km/h),launch angle (deg),"
    "direction (deg),total spin (rpm),side spin (rpm),back spin (rpm),carry (m),carry (yd),"
    "club speed (km/h),club speed (mph),smash,face to target (deg),face to path (deg),"
    "club path (deg),attack angle (deg),lie (deg),loft (deg),close rate,impact x (mm),"
    "impact y (mm),number sent,delivery,outputs,club,handed\r\n";
const char* const kClubs[] = {"DR", "3W", "5H", "6I", "7I", "8I", "9I", "PW", "SW", "PT"};

std::string Row(int i) {
    // Sessions of 100 shots a minute apart, a day between them.
    const std::int64_t localMs = 1'700'000'000'000LL + (i / 100) * 86'400'000LL + (i % 100) * 60'000LL;
    const double carry = 60.0 + (i % 10) * 20.0 + (i * 7 % 13) * 0.37;
    const double direction = (i * 11 % 17 - 8) * 0.41;
    char row[512];
    std::snprintf(row, sizeof row,
                  "%s,%d,GSPro,yes,no,%.2f,%.2f,12.25,%.2f,3000,-500,2958,%.2f,%.2f,161.00,100.00,"
                  "1.45,-2.00,0.75,1.25,-3.50,0.50,14.75,1250.00,-3.25,4.50,%d,accepted,"
                  "GSPro: accepted,%s,rh\r\n",
                  sevrin::ShotTime::FormatLocal(localMs).c_str(), i, carry * 0.5, carry * 0.805,
                  direction, carry, carry / 0.9144, i, kClubs[i % 10]);
    return row;
}

// Made once per run, removed at its end.
struct TempLog {
    std::string path;
    ~TempLog() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        std::filesystem::remove(path + ".hidden.json", ignored);
    }
};

const std::string& LogPath() {
    static const TempLog log{[] {
        const std::string file =
            (std::filesystem::temp_directory_path() / "sevrin-history-bench.csv").string();
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << kHeader;
        for (int i = 0; i < kRows; ++i) out << Row(i);
        return file;
    }()};
    return log.path;
}

sevrin::HttpRequest Get(const std::string& target) {
    sevrin::HttpRequest request;
    request.method = "GET";
    request.target = target;
    request.headers = {{"Host", "127.0.0.1:5880"}};
    return request;
}

std::unique_ptr<sevrin::SessionPage> Page() {
    sevrin::SessionPageOptions options;
    options.shotLog = LogPath();
    options.hiddenFile = LogPath() + ".hidden.json";
    return std::make_unique<sevrin::SessionPage>(options);
}

// A bridge just started, the page opened: the whole file read, then the
// first answer.
void BM_ColdReadAndFirstAnswer(benchmark::State& state) {
    LogPath();
    for (auto _ : state) {
        auto page = Page();
        benchmark::DoNotOptimize(page->Handle(Get("/api/v1/shots?range=session")).body.size());
    }
}
BENCHMARK(BM_ColdReadAndFirstAnswer)->Unit(benchmark::kMillisecond);

// What the page asks for as it loads (page, session, figures, dispersion),
// the log already read.
void BM_PageLoadAnswers(benchmark::State& state) {
    auto page = Page();
    page->Handle(Get("/api/v1/shots"));
    const char* const targets[] = {"/", "/api/v1/shots?range=session&limit=1000",
                                   "/api/v1/clubs?range=session", "/api/v1/dispersion?range=session"};
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const char* target : targets) bytes += page->Handle(Get(target)).body.size();
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_PageLoadAnswers)->Unit(benchmark::kMillisecond);

// The heaviest answers: figures and points over every shot.
void BM_EveryShot(benchmark::State& state) {
    auto page = Page();
    const std::string target = state.range(0) == 0 ? "/api/v1/clubs?range=all"
                                                   : "/api/v1/dispersion?range=all";
    std::size_t bytes = 0;
    for (auto _ : state) bytes += page->Handle(Get(target)).body.size();
    benchmark::DoNotOptimize(bytes);
    state.SetLabel(state.range(0) == 0 ? "clubs" : "dispersion");
}
BENCHMARK(BM_EveryShot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A shot comes in while the page is open: only the new row is read.
void BM_RowAddedThenAnswer(benchmark::State& state) {
    const std::string copy = LogPath() + ".growing.csv";
    std::filesystem::copy_file(LogPath(), copy, std::filesystem::copy_options::overwrite_existing);
    sevrin::SessionPageOptions options;
    options.shotLog = copy;
    options.hiddenFile = copy + ".hidden.json";
    sevrin::SessionPage page(options);
    page.Handle(Get("/api/v1/shots"));
    int next = kRows;
    std::ofstream out(copy, std::ios::binary | std::ios::app);
    for (auto _ : state) {
        out << Row(next++) << std::flush;
        benchmark::DoNotOptimize(page.Handle(Get("/api/v1/shots?range=session&limit=100")).body.size());
    }
    out.close();
    std::filesystem::remove(copy);
}
BENCHMARK(BM_RowAddedThenAnswer)->Unit(benchmark::kMillisecond);

}  // namespace

// One GET on a connection of its own, read to the server's close; the
// bytes of the answer, 0 when it failed.
std::size_t FetchOverHttp(std::uint16_t port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::size_t bytes = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
            char buffer[65536];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                bytes += static_cast<std::size_t>(n);
            }
        }
    }
    ::close(fd);
    return bytes;
}

// A bridge starting with the page over 100,000 rows, and a browser loading
// it: the log read on the starting thread (as the bridge does), then the
// page's file and its three answers over HTTP from the FRP endpoint's port.
void BM_ServedOverHttpFromCold(benchmark::State& state) {
    LogPath();
    const char* const targets[] = {"/", "/api/v1/shots?range=session&limit=1000",
                                   "/api/v1/clubs?range=session", "/api/v1/dispersion?range=session"};
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<sevrin::SessionPage> page = Page();
        sevrin::FrpEndpointOptions options;
        options.hub.port = 0;
        options.http = [page](const sevrin::HttpRequest& request) { return page->Handle(request); };
        sevrin::FrpEndpoint endpoint(options);
        state.ResumeTiming();
        page->Prepare();
        if (!endpoint.Start()) {
            state.SkipWithError("the endpoint did not start");
            break;
        }
        for (const char* target : targets) bytes += FetchOverHttp(endpoint.Port(), target);
        state.PauseTiming();
        endpoint.Stop();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ServedOverHttpFromCold)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

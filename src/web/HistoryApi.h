#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frp/HttpExchange.h"
#include "history/ShotHistory.h"

namespace sevrin {

struct HistoryApiOptions {
    std::size_t defaultPageSize = 100;
    std::size_t maxPageSize = 1000;
    // Dispersion points in one answer (the newest); the ellipses use all.
    std::size_t maxPoints = 5000;
    std::size_t maxBodyBytes = 4096;
    // What "the last 30 days" counts back from.
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
};

// The page's read-only JSON over the shot log, version 1, and its one write:
//   GET  /api/v1/shots?range=&from=&to=&offset=&limit=   the shots, newest first, paged
//   GET  /api/v1/clubs?range=&from=&to=                  per-club figures and ellipses
//   GET  /api/v1/dispersion?range=&from=&to=             offline and carry of each shot
//   POST /api/v1/hidden  {"id":"...","hidden":true}      hide a shot from the figures
// range is "all" (the default), "session" (the last one) or "30d"; from and
// to (milliseconds since the epoch, to exclusive) narrow it. Hidden shots
// and the window's test shots count in no figure. Values are in the device's
// units (metres, km/h, degrees, rpm); angles and offline are positive right
// of the target. The caller checks the method and where a write comes from.
class HistoryApi {
public:
    static constexpr const char* kPrefix = "/api/v1/";
    static constexpr int kVersion = 1;
    static constexpr std::chrono::hours kRecent{24 * 30};

    HistoryApi(ShotHistory& history, HistoryApiOptions options = {});

    // Whether the path is one of the API's.
    static bool Knows(std::string_view path);
    // Whether the path takes a POST (else only GET and HEAD).
    static bool Writes(std::string_view path);

    HttpResponse Get(std::string_view path, std::string_view query);
    HttpResponse Post(std::string_view path, const std::string& body);

private:
    struct Range;
    struct Selection;
    // What a range selects, with what answers report of it.
    static Selection Select(const ShotHistory::View& view, const Range& range,
                            std::int64_t nowMs);
    std::int64_t NowMs() const;
    bool ReadRange(const std::map<std::string, std::string>& query, Range& range,
                   std::string& error) const;
    HttpResponse Shots(const std::map<std::string, std::string>& query);
    // Answers over the shots a range counts in figures: the members every
    // such answer has, and what fill(counted, answer) adds.
    template <typename Fill>
    HttpResponse OverCounted(const std::map<std::string, std::string>& query, Fill fill);
    HttpResponse Clubs(const std::map<std::string, std::string>& query);
    HttpResponse Dispersion(const std::map<std::string, std::string>& query);

    ShotHistory& m_history;
    const HistoryApiOptions m_options;
};

}  // namespace sevrin

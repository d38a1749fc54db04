/*
 * Answers requests over the shot log with JSON. Get parses the query text, refuses parameters the
 * path does not take and hands the rest on; ReadRange turns them into a Range before the log is
 * read, so bad input ends in a 400 without a read. Select runs inside the callback given to
 * ShotHistory::Read and yields pointers into that view, so each answer is built before the
 * callback returns. The club and dispersion answers share OverCounted, which sets test and hidden
 * shots aside first. Post takes a separate path and changes a shot's hidden flag through
 * SetHidden.
 */
#include "web/HistoryApi.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/Log.h"
#include "history/ClubStatistics.h"
#include "history/ShotLogColumns.h"
#include "history/ShotTime.h"
#include "web/QueryString.h"

namespace sevrin {

using Json = nlohmann::ordered_json;
using Query = std::map<std::string, std::string>;

// What ReadRange took from the query. An unset bound limits nothing, and the bounds apply on top
// of the name: "30d" with a from must pass both tests.
struct HistoryApi::Range {
    std::string name = "all";
    std::optional<std::int64_t> fromMs;
    std::optional<std::int64_t> toMs;
};

namespace {

constexpr double kPi = 3.14159265358979323846;

// Bytes that are not valid UTF-8 become replacement characters; the library's default handler
// would throw on them instead. The -1 asks for compact output without line breaks.
HttpResponse JsonResponse(int status, const Json& body) {
    HttpResponse response;
    response.status = status;
    response.contentType = "application/json; charset=utf-8";
    // Text from the file is never trusted to be UTF-8.
    response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The same URL gives another answer after a new shot, a change of a hidden flag or just the
    // passing of time, so no cache may keep it.
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

// The message can quote request text that was cut in the middle of a UTF-8 character; the
// replacement in JsonResponse copes with that.
HttpResponse Error(int status, const std::string& message) {
    return JsonResponse(status, Json{{"api", HistoryApi::kVersion}, {"error", message}});
}

// JSON has no NaN or infinity, so a figure that could not be computed is sent as null.
Json Value(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Halves round away from zero. The last line drops the sign of a negative zero: -0.004 to 2
// decimals gives -0.4, rounds to -0.0 and is returned as 0.0, so no "-0.0" reaches the answer.
double Rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    return rounded == 0.0 ? 0.0 : rounded;
}

Json Club(const std::string& code) {
    return code.empty() ? Json(nullptr) : Json(code);
}

// A missing parameter is no error: the result is true and value stays unset, which lets the caller
// apply its default. On false, error holds the message and value is untouched.
bool ReadWhole(const Query& query, const char* name, std::int64_t low, std::int64_t high,
               std::optional<std::int64_t>& value, std::string& error) {
    const auto found = query.find(name);
    if (found == query.end()) return true;
    const std::string& text = found->second;
    std::int64_t number = 0;
    // from_chars skips no blanks and takes no plus sign, and it reports overflow through ec. It
    // stops at the first character that does not fit, so comparing end with the end of the text is
    // what refuses "12x".
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || number < low ||
        number > high) {
        error = "bad value for '" + std::string(name) + "': '" + QueryString::Shown(text) +
                "' (a whole number from " + std::to_string(low) + " to " +
                std::to_string(high) + ")";
        return false;
    }
    value = number;
    return true;
}

// Returns nullptr for Unknown, and ShotJson then leaves the member out. Without a default label,
// compilers can warn when a new enumerator is not handled here.
const char* DeliveryText(ShotDelivery delivery) {
    using C = ShotLogColumns;
    switch (delivery) {
        case ShotDelivery::Pending: return C::kPending;
        case ShotDelivery::Accepted: return C::kAccepted;
        case ShotDelivery::Written: return C::kWritten;
        case ShotDelivery::Refused: return C::kRefused;
        case ShotDelivery::NotSent: return C::kNotSent;
        case ShotDelivery::Unknown: break;
    }
    return nullptr;
}

// Measured values the shot lacks are left out rather than sent as null; club and handed are always
// present and may be null. Members appear in the order they are set, because Json is the ordered
// variant.
Json ShotJson(const ShotRecord& shot, bool hidden) {
    Json json;
    json["id"] = shot.Id();
    json["time"] = ShotTime::FormatLocal(shot.localMs);
    json["t"] = shot.utcMs;
    // A negative number stands for none, here and in the next line; zero is sent.
    if (shot.shot >= 0) json["shot"] = shot.shot;
    if (shot.number >= 0) json["number"] = shot.number;
    json["club"] = Club(shot.Club());
    json["handed"] = shot.handed == 'r' ? Json("rh") : shot.handed == 'l' ? Json("lh") : Json();
    json["test"] = shot.test;
    json["delivered"] = shot.delivered;
    if (const char* delivery = DeliveryText(shot.delivery)) json["delivery"] = delivery;
    json["hidden"] = hidden;
    // Adding 0.0 turns a negative zero into a plain one: a face angle of 0.0 times the sign -1.0
    // is -0.0, and -0.0 + 0.0 is 0.0.
    const auto put = [&](const char* key, ShotValue value, double sign = 1.0) {
        if (shot.Has(value)) json[key] = sign * shot.Value(value) + 0.0;
    };
    put("carry_m", ShotValue::CarryM);
    double offline = 0.0;
    if (ClubStatistics::OfflineM(shot, offline)) json["offline_m"] = Rounded(offline, 2);
    put("ball_speed_kmh", ShotValue::BallSpeedKmh);
    put("launch_deg", ShotValue::LaunchAngle);
    put("direction_deg", ShotValue::Direction);
    put("spin_rpm", ShotValue::TotalSpin);
    put("back_spin_rpm", ShotValue::BackSpin);
    put("side_spin_rpm", ShotValue::SideSpin);
    // As on the bus: the tilt the two components imply, none without both.
    const double back = shot.Value(ShotValue::BackSpin);
    const double side = shot.Value(ShotValue::SideSpin);
    // Two zero components have no direction, and one that is not finite would spoil the result, so
    // neither case gives an axis. With back spin 3000 and side spin 300, atan2(300, 3000) is 5.71
    // degrees; a negative side spin gives a negative tilt.
    if (std::isfinite(back) && std::isfinite(side) && (back != 0.0 || side != 0.0)) {
        json["spin_axis_deg"] = Rounded(std::atan2(side, back) * 180.0 / kPi, 2);
    }
    put("club_speed_kmh", ShotValue::ClubSpeedKmh);
    put("smash", ShotValue::Smash);
    put("path_deg", ShotValue::ClubPath);
    // The device counts the face positive to the left; right is positive here
    // as for every other angle.
    put("face_deg", ShotValue::FaceToTarget, -1.0);
    put("attack_deg", ShotValue::AttackAngle);
    put("loft_deg", ShotValue::Loft);
    return json;
}

// n goes out even when mean or sd is null, so a reader can tell how many values stood behind them.
Json FiguresJson(const ValueFigures& figures) {
    return Json{{"n", figures.count}, {"mean", Value(figures.mean)}, {"sd", Value(figures.sd)}};
}

Json EllipseJson(const std::optional<DispersionEllipse>& ellipse) {
    if (!ellipse) return nullptr;
    return Json{{"offline_m", ellipse->centreOffline},
                {"carry_m", ellipse->centreCarry},
                {"semi_major_m", ellipse->semiMajor},
                {"semi_minor_m", ellipse->semiMinor},
                {"angle_deg", ellipse->angleDeg}};
}

}  // namespace

// The rows a range selects, in file order, and what answers report of it.
struct HistoryApi::Selection {
    // Pointers into the view's rows, not copies: they must not be used after the Read callback
    // that supplied the view.
    std::vector<const ShotRecord*> rows;
    Json range;
    Json log;
    // Those that count in figures: neither hidden nor a test shot.
    std::vector<const ShotRecord*> Counted(const HiddenShots& hidden, std::size_t& hiddenCount,
                                           std::size_t& testCount) const {
        std::vector<const ShotRecord*> counted;
        // Both counts are reset here, so the caller's earlier values do not matter. Each row lands
        // in exactly one of the three groups, so counted, hidden and test add up to rows.size().
        hiddenCount = testCount = 0;
        for (const ShotRecord* row : rows) {
            // The test flag is looked at first: a shot that is both test and hidden counts as test
            // only. The check for an empty hidden set then saves building an id for each row when
            // nothing is hidden.
            if (row->test) {
                ++testCount;
            } else if (!hidden.Ids().empty() && hidden.Contains(row->Id())) {
                ++hiddenCount;
            } else {
                counted.push_back(row);
            }
        }
        return counted;
    }
};

// The session name moves the starting index; the other limits are checked row by row. Hidden and
// test shots stay in the selection, since the shot list shows them and Counted removes them for
// the figures.
HistoryApi::Selection HistoryApi::Select(const ShotHistory::View& view, const Range& range,
                                         std::int64_t nowMs) {
    // 30 days are 2,592,000,000 ms, more than a signed 32-bit integer holds, hence the 64-bit
    // type.
    const std::int64_t recentMs = std::chrono::milliseconds(kRecent).count();
    Selection selection;
    const auto& rows = view.rows;
    std::size_t begin = 0;
    selection.range = Json{{"name", range.name},
                           {"from", range.fromMs ? Json(*range.fromMs) : Json()},
                           {"to", range.toMs ? Json(*range.toMs) : Json()}};
    if (range.name == "session") {
        begin = view.rule.StartOfLast(rows);
        Json session = nullptr;
        // With an empty log there is no row to read at begin; session then stays null and the loop
        // below selects nothing.
        if (begin < rows.size()) {
            // Rows are in file order, which need not be time order if the clock was changed, so
            // start and end are found by comparing all rows of the session.
            std::int64_t first = rows[begin].utcMs, last = first;
            for (std::size_t i = begin; i < rows.size(); ++i) {
                first = std::min(first, rows[i].utcMs);
                last = std::max(last, rows[i].utcMs);
            }
            // Describes the whole last session, before from and to narrow it, so shots here can be
            // larger than the number of rows selected.
            session = Json{{"start", first},
                           {"end", last},
                           {"shots", rows.size() - begin},
                           {"open", view.rule.Open(rows, nowMs)}};
        }
        selection.range["session"] = session;
    }
    selection.range["gap_minutes"] =
        std::chrono::duration_cast<std::chrono::minutes>(view.rule.Gap()).count();
    const std::int64_t recentFrom = nowMs - recentMs;
    for (std::size_t i = begin; i < rows.size(); ++i) {
        const ShotRecord& row = rows[i];
        // Only a lower limit: a row stamped later than nowMs still belongs to "30d", as does one
        // exactly at recentFrom.
        if (range.name == "30d" && row.utcMs < recentFrom) continue;
        if (range.fromMs && row.utcMs < *range.fromMs) continue;
        // The upper bound is exclusive, so adjoining ranges share no shot: from 1000 to 2000 takes
        // 1000 up to 1999.
        if (range.toMs && row.utcMs >= *range.toMs) continue;
        selection.rows.push_back(&row);
    }
    // Counts the whole log, whatever the range selected.
    selection.log = Json{{"rows", rows.size()}, {"broken", view.broken}};
    return selection;
}

// Only a reference to the history is kept, so it must outlive this object.
HistoryApi::HistoryApi(ShotHistory& history, HistoryApiOptions options)
    : m_history(history), m_options(std::move(options)) {}

// Reads the clock from the options, so the present can be set from outside. An empty now function
// would throw when called.
std::int64_t HistoryApi::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               m_options.now().time_since_epoch())
        .count();
}

// Paths are compared whole, so a trailing slash makes a path unknown.
bool HistoryApi::Knows(std::string_view path) {
    return path == "/api/v1/shots" || path == "/api/v1/clubs" || path == "/api/v1/dispersion" ||
           Writes(path);
}

bool HistoryApi::Writes(std::string_view path) {
    return path == "/api/v1/hidden";
}

// On false, range may already be partly filled; callers drop it and answer 400 with error.
bool HistoryApi::ReadRange(const Query& query, Range& range, std::string& error) const {
    const auto name = query.find("range");
    if (name != query.end()) {
        if (name->second != "all" && name->second != "session" && name->second != "30d") {
            error = "bad value for 'range': '" + QueryString::Shown(name->second) +
                    "' (all, session or 30d)";
            return false;
        }
        range.name = name->second;
    }
    constexpr std::int64_t kLatest = 253'402'300'799'999;  // 9999-12-31, as the log can hold
    if (!ReadWhole(query, "from", 0, kLatest, range.fromMs, error) ||
        !ReadWhole(query, "to", 0, kLatest, range.toMs, error)) {
        return false;
    }
    // Equal bounds pass and select nothing, because to is exclusive.
    if (range.fromMs && range.toMs && *range.fromMs > *range.toMs) {
        error = "'from' is after 'to'";
        return false;
    }
    return true;
}

HttpResponse HistoryApi::Get(std::string_view path, std::string_view queryText) {
    Query query;
    std::string error;
    if (!QueryString::Parse(queryText, query, error)) return Error(400, error);
    // Unknown names are refused rather than ignored: a misspelt "form=" would otherwise quietly
    // return the unfiltered log.
    const auto only = [&](std::initializer_list<const char*> names) {
        for (const auto& [name, value] : query) {
            bool known = false;
            for (const char* each : names) known = known || name == each;
            if (!known) {
                error = "unknown parameter '" + QueryString::Shown(name) + "'";
                return false;
            }
        }
        return true;
    };
    if (path == "/api/v1/shots") {
        if (!only({"range", "from", "to", "offset", "limit"})) return Error(400, error);
        return Shots(query);
    }
    // The parameters are checked before the path, so an unknown path with an unknown parameter
    // gets 400 and not 404.
    if (!only({"range", "from", "to"})) return Error(400, error);
    if (path == "/api/v1/clubs") return Clubs(query);
    if (path == "/api/v1/dispersion") return Dispersion(query);
    return Error(404, "no such resource");
}

// A limit above maxPageSize is refused, not cut down. The cap on offset keeps first + count far
// from overflow.
HttpResponse HistoryApi::Shots(const Query& query) {
    Range range;
    std::string error;
    std::optional<std::int64_t> offset, limit;
    if (!ReadRange(query, range, error) ||
        !ReadWhole(query, "offset", 0, 1'000'000'000, offset, error) ||
        !ReadWhole(query, "limit", 1, static_cast<std::int64_t>(m_options.maxPageSize), limit,
                   error)) {
        return Error(400, error);
    }
    const std::int64_t nowMs = NowMs();
    const std::size_t first = static_cast<std::size_t>(offset.value_or(0));
    const std::size_t count =
        static_cast<std::size_t>(limit.value_or(static_cast<std::int64_t>(m_options.defaultPageSize)));
    return m_history.Read([&](const ShotHistory::View& view) {
        const Selection selection = Select(view, range, nowMs);
        Json shots = Json::array();
        // Counted before paging, so the client can work out how many pages there are. An offset at
        // or past it gives an empty list with status 200.
        const std::size_t total = selection.rows.size();
        // Newest first: offset counts back from the end.
        for (std::size_t i = first; i < total && i < first + count; ++i) {
            // With 5 rows, offset 1 and limit 2, i runs over 1 and 2 and picks rows 3 and 2: the
            // second and third newest.
            const ShotRecord& row = *selection.rows[total - 1 - i];
            shots.push_back(ShotJson(row, view.hidden.Contains(row.Id())));
        }
        return JsonResponse(200, Json{{"api", kVersion},
                                      {"range", selection.range},
                                      {"log", selection.log},
                                      {"total", total},
                                      {"offset", first},
                                      {"limit", count},
                                      {"shots", shots}});
    });
}

// fill runs inside the Read callback, where the counted pointers are valid, and must not keep
// them. It adds to an object that already has the common members, so its own come last.
template <typename Fill>
HttpResponse HistoryApi::OverCounted(const Query& query, Fill fill) {
    Range range;
    std::string error;
    if (!ReadRange(query, range, error)) return Error(400, error);
    const std::int64_t nowMs = NowMs();
    return m_history.Read([&](const ShotHistory::View& view) {
        const Selection selection = Select(view, range, nowMs);
        std::size_t hidden = 0, tests = 0;
        const std::vector<const ShotRecord*> counted = selection.Counted(view.hidden, hidden, tests);
        // For 10 selected rows with 2 test shots and 1 hidden one, counted is 7 and excluded reads
        // hidden 1, test 2.
        Json answer = Json{{"api", kVersion},
                           {"range", selection.range},
                           {"log", selection.log},
                           {"counted", counted.size()},
                           {"excluded", Json{{"hidden", hidden}, {"test", tests}}}};
        fill(counted, answer);
        return JsonResponse(200, answer);
    });
}

HttpResponse HistoryApi::Clubs(const Query& query) {
    return OverCounted(query, [](const std::vector<const ShotRecord*>& counted, Json& answer) {
        Json clubs = Json::array();
        for (const ClubFigures& figures : ClubStatistics::Compute(counted)) {
            clubs.push_back(Json{{"club", Club(figures.club)},
                                 {"shots", figures.shots},
                                 {"carry_m", FiguresJson(figures.carryM)},
                                 {"ball_speed_kmh", FiguresJson(figures.ballSpeedKmh)},
                                 {"launch_deg", FiguresJson(figures.launchDeg)},
                                 {"spin_rpm", FiguresJson(figures.spinRpm)},
                                 {"direction_deg", FiguresJson(figures.directionDeg)},
                                 {"offline_m", FiguresJson(figures.offlineM)},
                                 {"carry_offline_cov", Value(figures.carryOfflineCovariance)},
                                 {"ellipse", EllipseJson(figures.ellipse)}});
        }
        answer["clubs"] = clubs;
    });
}

// The cap is shared by all clubs, so a club not played lately may show few points or none. The
// ellipses still come from every counted shot.
HttpResponse HistoryApi::Dispersion(const Query& query) {
    return OverCounted(query, [this](const std::vector<const ShotRecord*>& counted, Json& answer) {
        // The newest points up to the cap, shown oldest first.
        std::map<std::string, Json> points;
        std::size_t total = 0, shown = 0;
        for (auto row = counted.rbegin(); row != counted.rend(); ++row) {
            double offline = 0.0;
            // A shot without an offline value is no point and is left out of both total and shown.
            if (!ClubStatistics::OfflineM(**row, offline)) continue;
            ++total;
            // Goes on instead of stopping, so that total also counts the points beyond the cap.
            if (shown == m_options.maxPoints) continue;
            ++shown;
            // The key has to equal the club code in ClubFigures, by which the points are fetched
            // below. A new map entry starts as null and is made an array first.
            Json& list = points[(*row)->Club()];
            if (list.is_null()) list = Json::array();
            list.push_back(Json::array({Rounded(offline, 2), (*row)->Value(ShotValue::CarryM)}));
        }
        Json clubs = Json::array();
        for (const ClubFigures& figures : ClubStatistics::Compute(counted)) {
            Json list = points.count(figures.club) ? points[figures.club] : Json::array();
            // Points were gathered newest first. With a cap of 2 and shots A, B, C of one club,
            // the list is C, B and becomes B, C, with total 3 and shown 2.
            std::reverse(list.begin(), list.end());
            clubs.push_back(Json{{"club", Club(figures.club)},
                                 {"points", list},
                                 {"ellipse", EllipseJson(figures.ellipse)}});
        }
        answer["points"] = total;
        answer["shown"] = shown;
        answer["clubs"] = clubs;
    });
}

// The body states the wanted flag rather than a toggle, so repeating a request asks for the same
// state again. The size is checked before parsing, which bounds the work spent on a body.
HttpResponse HistoryApi::Post(std::string_view path, const std::string& body) {
    if (!Writes(path)) return Error(404, "no such resource");
    if (body.size() > m_options.maxBodyBytes) return Error(413, "the body is too big");
    // With exceptions off, malformed text gives a discarded value instead of a throw.
    const Json json = Json::parse(body, nullptr, false);
    // The order matters: the contains checks must come before operator[], which on a const object
    // must not be used with a missing key. Further members in the body are ignored.
    if (json.is_discarded() || !json.is_object() || !json.contains("id") ||
        !json["id"].is_string() || !json.contains("hidden") || !json["hidden"].is_boolean()) {
        return Error(400, "the body must be {\"id\": \"<shot id>\", \"hidden\": true or false}");
    }
    const std::string id = json["id"].get<std::string>();
    const bool hide = json["hidden"].get<bool>();
    std::string error;
    switch (m_history.SetHidden(id, hide, error)) {
        case ShotHistory::Change::Done:
            return JsonResponse(200, Json{{"api", kVersion}, {"id", id}, {"hidden", hide}});
        case ShotHistory::Change::NoSuchShot:
            return Error(404, "no shot '" + QueryString::Shown(id) + "' in the shot log");
        case ShotHistory::Change::Failed: break;
    }
    Log::Err(error);
    return Error(500, error);
}

}  // namespace sevrin

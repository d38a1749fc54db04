/*
 * Passes hand-made requests to SessionPage::Handle, with no network in between, and checks status,
 * headers and JSON. The fixture writes one shot log with two sessions and builds a page over it
 * whose clock stands still ten minutes after the last shot, so time ranges give the same result on
 * any day. The expected figures are worked out from the log rows below, so changing a row changes
 * many tests. Some tests build a second page over the same log, to try other limits or to see what
 * outlasts the first page.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures/LogCapture.h"
#include "fixtures/ShotLogHeader.h"
#include "fixtures/TempFolder.h"
#include "history/DispersionEllipse.h"
#include "history/LocalToUtc.h"
#include "history/ShotTime.h"
#include "web/PageFiles.h"
#include "web/SessionPage.h"

namespace sevrin {
namespace {

constexpr double kPi = 3.14159265358979323846;

using Json = nlohmann::json;

const std::string& kHeader = test::kShotLogHeader;

// One row of today's layout with the club columns; the other cells fixed.
std::string Row(const std::string& time, int number, const std::string& club, double carry,
                double direction, bool test = false) {
    // snprintf cuts a row off at 255 characters; the rows made here are about 200 long. A much
    // longer time or club text would lose the end of its row.
    char cells[256];
    // The number fills two columns, the shot number and the one before "accepted". Direction comes
    // before carry in the row, the other way round than in the parameters.
    std::snprintf(cells, sizeof cells,
                  "%s,%d,GSPro,yes,%s,93.75,150.94,12.25,%.2f,3000,-500,2958,%.2f,,"
                  "161.00,100.00,1.45,-2.00,0.75,1.25,-3.50,0.50,14.75,1250.00,-3.25,4.50,"
                  "%d,accepted,GSPro: accepted,%s,rh\r\n",
                  time.c_str(), number, test ? "yes" : "no", direction, carry, number,
                  club.c_str());
    return cells;
}

// Expected instants are computed and not written down, because the UTC value of a local time
// depends on the time zone.
std::int64_t UtcMs(const std::string& localText) {
    std::int64_t local = 0, utc = 0;
    ShotTime::ParseLocal(localText, local);
    LocalToUtc().Convert(local, utc);
    return utc;
}

// Two sessions: three 7-irons two days ago; today drivers, irons, a shot
// without a club and the window's test shot.
const std::string kOld1 = "2026-03-12 18:00:00.000";
const std::string kToday1 = "2026-03-14 09:00:00.000";
const std::string kTodayLast = "2026-03-14 09:40:00.000";
const std::string kLog = kHeader + Row(kOld1, 1, "7I", 140, 0) +
                         Row("2026-03-12 18:05:00.000", 2, "7I", 141, 0) +
                         Row("2026-03-12 18:10:00.000", 3, "I7", 142, 0) +  // GSPro's spelling
                         Row(kToday1, 4, "DR", 200, 0) +
                         Row("2026-03-14 09:05:00.000", 5, "7I", 150, 2) +
                         Row("2026-03-14 09:10:00.000", 6, "DR", 210, 0) +
                         Row("2026-03-14 09:15:00.000", 7, "7I", 160, -2) +
                         Row("2026-03-14 09:20:00.000", 8, "DR", 220, 0) +
                         "2026-03-14 09:21:00.000,not a row\r\n" +  // broken
                         Row("2026-03-14 09:25:00.000", 9, "7I", 170, 0) +
                         Row("2026-03-14 09:30:00.000", 10, "", 100, 45) +
                         Row(kTodayLast, 11, "PW", 90, 0, true);

class SessionPageTest : public ::testing::Test {
protected:
    // The log has to exist before the page is made, since MakePage takes the path from m_log.
    SessionPageTest() {
        m_log = m_folder.Write("shots.csv", kLog);
        m_page = MakePage({});
    }
    // Can be called again to replace m_page: the new page works on the same log with other
    // options, much like a restarted program.
    std::unique_ptr<SessionPage> MakePage(HistoryApiOptions api) {
        SessionPageOptions options;
        options.shotLog = m_log;
        // Now is 09:50 on the day of the last shot, well within an hour of it, so the second
        // session still counts as open.
        const auto now = std::chrono::system_clock::time_point(
            std::chrono::milliseconds(UtcMs(kTodayLast) + 10 * 60'000));
        // Captured by value, because the page calls this clock long after the local variable is
        // gone.
        api.now = [now] { return now; };
        options.api = api;
        return std::make_unique<SessionPage>(options);
    }
    static HttpRequest Request(const std::string& method, const std::string& target) {
        HttpRequest request;
        request.method = method;
        request.target = target;
        // The Origin of a write is judged against this Host, so it has to agree with the default
        // origin in Hide.
        request.headers = {{"Host", "127.0.0.1:5880"}};
        return request;
    }
    HttpResponse Get(const std::string& target) { return m_page->Handle(Request("GET", target)); }
    Json GetJson(const std::string& target) {
        const HttpResponse response = Get(target);
        EXPECT_EQ(response.status, 200) << target << ": " << response.body;
        EXPECT_EQ(response.contentType, "application/json; charset=utf-8");
        return Json::parse(response.body);
    }
    // The defaults are what the page itself would send. An empty origin or type leaves the header
    // out altogether instead of sending it empty.
    HttpResponse Hide(const std::string& body, const std::string& origin = "http://127.0.0.1:5880",
                      const std::string& type = "application/json") {
        HttpRequest request = Request("POST", "/api/v1/hidden");
        if (!origin.empty()) request.headers.emplace_back("Origin", origin);
        if (!type.empty()) request.headers.emplace_back("Content-Type", type);
        request.body = body;
        return m_page->Handle(request);
    }
    // Compares names exactly, so the tests also fix how response headers are spelled. A missing
    // header gives an empty string, which is how the table below says that no Allow is expected.
    static std::string HeaderOf(const HttpResponse& response, const std::string& name) {
        for (const auto& [key, value] : response.headers) {
            if (key == name) return value;
        }
        return {};
    }

    test::TempFolder m_folder;
    std::string m_log;
    std::unique_ptr<SessionPage> m_page;
    // Already in place when the constructor body makes the first page, since members are
    // constructed before that body runs.
    test::LogCapture m_capture;  // the broken row's line
};

TEST_F(SessionPageTest, AnswersEveryRequestAsATableSays) {
    // An unknown path wins over a wrong method, so POST /nothing is a 404, while a known path with
    // a wrong method is a 405 that names the allowed ones. Paths are matched as written, without
    // decoding or resolving dots, and methods by exact case. Query values are decoded, so
    // limit=%35 means 5, and unknown, repeated or malformed parameters are refused, not ignored.
    const struct {
        const char* method;
        const char* target;
        int status;
        const char* allow;  // the Allow header of a 405
    } cases[] = {
        {"GET", "/", 200, ""},
        {"HEAD", "/", 200, ""},
        {"GET", "/index.html", 200, ""},
        {"GET", "/index.html?from=phone", 200, ""},
        {"GET", "/app.js", 200, ""},
        {"GET", "/style.css", 200, ""},
        {"GET", "/api/v1/shots", 200, ""},
        {"HEAD", "/api/v1/clubs?range=session", 200, ""},
        {"GET", "/api/v1/dispersion?range=30d", 200, ""},
        // Nothing outside the page's own files, however it is spelled.
        {"GET", "/nothing.html", 404, ""},
        {"GET", "/../etc/passwd", 404, ""},
        {"GET", "/%2e%2e/%2e%2e/etc/passwd", 404, ""},
        {"GET", "/..%2f..%2fetc%2fpasswd", 404, ""},
        {"GET", "/./index.html", 404, ""},
        {"GET", "//index.html", 404, ""},
        {"GET", "/index.html/", 404, ""},
        {"GET", "/INDEX.HTML", 404, ""},
        {"GET", "/index.html%00.png", 404, ""},
        {"GET", "/api/v1/../index.html", 404, ""},
        {"GET", "index.html", 404, ""},
        {"GET", "", 404, ""},
        {"GET", "http://127.0.0.1:5880/", 404, ""},
        {"GET", "/api/v1/shots/", 404, ""},
        {"GET", "/api/v2/shots", 404, ""},
        {"GET", "/api/v1", 404, ""},
        {"POST", "/nothing", 404, ""},
        // Only GET and HEAD, but for the one write.
        {"POST", "/", 405, "GET, HEAD"},
        {"PUT", "/index.html", 405, "GET, HEAD"},
        {"DELETE", "/api/v1/shots", 405, "GET, HEAD"},
        {"OPTIONS", "/api/v1/shots", 405, "GET, HEAD"},
        {"POST", "/api/v1/clubs", 405, "GET, HEAD"},
        {"GET", "/api/v1/hidden", 405, "POST"},
        {"HEAD", "/api/v1/hidden", 405, "POST"},
        {"PUT", "/api/v1/hidden", 405, "POST"},
        {"get", "/", 405, "GET, HEAD"},
        // Bad query values.
        {"GET", "/api/v1/shots?limit=0", 400, ""},
        {"GET", "/api/v1/shots?limit=1001", 400, ""},
        {"GET", "/api/v1/shots?limit=ten", 400, ""},
        {"GET", "/api/v1/shots?limit=", 400, ""},
        {"GET", "/api/v1/shots?limit=5x", 400, ""},
        {"GET", "/api/v1/shots?offset=-1", 400, ""},
        {"GET", "/api/v1/shots?offset=99999999999", 400, ""},
        {"GET", "/api/v1/shots?range=week", 400, ""},
        {"GET", "/api/v1/shots?from=1e3", 400, ""},
        {"GET", "/api/v1/shots?from=5&to=4", 400, ""},
        {"GET", "/api/v1/shots?limit=1&limit=2", 400, ""},
        {"GET", "/api/v1/shots?page=2", 400, ""},
        {"GET", "/api/v1/shots?limit=%zz", 400, ""},
        {"GET", "/api/v1/clubs?limit=5", 400, ""},
        {"GET", "/api/v1/clubs?range=SESSION", 400, ""},
        {"GET", "/api/v1/dispersion?a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9&j=10&k=11&l=12&m=13&n=14&o=15&p=16&q=17", 400, ""},
        // Good ones that look odd.
        {"GET", "/api/v1/shots?limit=1000&offset=0&range=all&from=0&to=253402300799999", 200, ""},
        {"GET", "/api/v1/shots?&&limit=%35", 200, ""},
        {"GET", "/api/v1/shots#fragment", 200, ""},
    };
    for (const auto& c : cases) {
        const HttpResponse response = m_page->Handle(Request(c.method, c.target));
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target << ": " << response.body;
        // Checked for every row, so an Allow header on anything but a 405 fails too.
        EXPECT_EQ(HeaderOf(response, "Allow"), c.allow) << c.method << " " << c.target;
        // Every answer, whatever it is, keeps other sites out.
        EXPECT_EQ(HeaderOf(response, "X-Content-Type-Options"), "nosniff") << c.target;
        EXPECT_EQ(HeaderOf(response, "Content-Security-Policy"), SessionPage::kContentSecurityPolicy);
        EXPECT_EQ(HeaderOf(response, "X-Frame-Options"), "DENY");
        EXPECT_EQ(HeaderOf(response, "Cross-Origin-Resource-Policy"), "same-origin");
        EXPECT_FALSE(response.contentType.empty()) << c.target;
        // A refused query must say why, in JSON, since the page's script reads data answers as
        // JSON.
        if (c.status == 400) {
            EXPECT_FALSE(Json::parse(response.body).at("error").get<std::string>().empty());
        }
    }
}

TEST_F(SessionPageTest, ThePagesFilesComeWithTheirTypesAndARevalidatedCache) {
    const HttpResponse page = Get("/");
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    // "/" is answered with the same bytes as /index.html.
    EXPECT_EQ(page.body, std::string(PageFiles::Find("/index.html")->Text()));
    EXPECT_NE(page.body.find("<!doctype html>"), std::string::npos);
    EXPECT_EQ(HeaderOf(page, "Cache-Control"), "no-cache");
    const std::string etag = HeaderOf(page, "ETag");
    // Two quotation marks and 20 characters between them. The quotes belong to the tag and must
    // come back with it.
    ASSERT_EQ(etag.size(), 22u);
    EXPECT_EQ(etag.front(), '"');

    const HttpResponse head = m_page->Handle(Request("HEAD", "/"));
    EXPECT_EQ(head.status, page.status);
    // HEAD has to carry the same headers as GET, including the tag, so that a client can check its
    // copy without fetching the body.
    EXPECT_EQ(head.headers, page.headers);
    EXPECT_EQ(head.contentType, page.contentType);

    // Four ways for a client to say it has the current copy: the tag itself, the tag in a list,
    // its weak form and the star. HTTP compares weakly for this header, so the W/ prefix makes no
    // difference.
    for (const std::string& ifNoneMatch : {etag, "\"other\", " + etag, "W/" + etag, std::string("*")}) {
        HttpRequest again = Request("GET", "/");
        again.headers.emplace_back("If-None-Match", ifNoneMatch);
        const HttpResponse cached = m_page->Handle(again);
        EXPECT_EQ(cached.status, 304) << ifNoneMatch;
        EXPECT_TRUE(cached.body.empty());
        // The 304 repeats the tag, so the client can go on using it for its next check.
        EXPECT_EQ(HeaderOf(cached, "ETag"), etag);
    }
    HttpRequest other = Request("GET", "/");
    // A tag that does not match means the client's copy is out of date, so the full answer is
    // sent.
    other.headers.emplace_back("If-None-Match", "\"other\"");
    EXPECT_EQ(m_page->Handle(other).status, 200);

    const struct {
        const char* path;
        const char* type;
    } types[] = {{"/app.js", "text/javascript; charset=utf-8"},
                 {"/style.css", "text/css; charset=utf-8"},
                 {"/icon.svg", "image/svg+xml"}};
    for (const auto& t : types) EXPECT_EQ(Get(t.path).contentType, t.type) << t.path;
    // The data answers are never kept.
    EXPECT_EQ(HeaderOf(Get("/api/v1/shots"), "Cache-Control"), "no-store");
}

TEST_F(SessionPageTest, ShotsComeNewestFirstPagedAndInTheDevicesUnits) {
    const Json all = GetJson("/api/v1/shots");
    EXPECT_EQ(all["api"], 1);
    // The broken row is counted on its own and is not part of the 11. The test shot is listed,
    // although the club figures leave it out.
    EXPECT_EQ(all["total"], 11);
    EXPECT_EQ(all["log"]["rows"], 11);
    EXPECT_EQ(all["log"]["broken"], 1);
    // Newest first puts shot number n at index 11 - n, which the checks below use: index 4 is
    // number 7, index 8 is number 3 and index 1 is number 10.
    ASSERT_EQ(all["shots"].size(), 11u);
    EXPECT_EQ(all["shots"][0]["number"], 11);
    EXPECT_EQ(all["shots"][10]["number"], 1);

    const Json& seventh = all["shots"][4];  // number 7
    // The id joins the local time and the number with a hash sign. The same text names the shot
    // when it is hidden.
    EXPECT_EQ(seventh["id"], "2026-03-14 09:15:00.000#7");
    EXPECT_EQ(seventh["time"], "2026-03-14 09:15:00.000");
    // "time" is the local text from the log, while "t" is the same moment as UTC milliseconds.
    EXPECT_EQ(seventh["t"], UtcMs("2026-03-14 09:15:00.000"));
    EXPECT_EQ(seventh["club"], "7I");
    EXPECT_EQ(seventh["handed"], "rh");
    EXPECT_EQ(seventh["delivery"], "accepted");
    EXPECT_EQ(seventh["carry_m"], 160.0);
    EXPECT_EQ(seventh["direction_deg"], -2.0);
    // Offline distance is carry times the tangent of the direction: 160 m at -2 degrees gives
    // about -5.59 m. The tolerance allows for a value rounded to two decimals.
    EXPECT_NEAR(seventh["offline_m"].get<double>(), 160 * std::tan(-2 * kPi / 180), 0.005);
    EXPECT_EQ(seventh["ball_speed_kmh"], 150.94);
    EXPECT_EQ(seventh["spin_rpm"], 3000.0);
    // The axis is the angle of sidespin against backspin: -500 over 2958 gives about -9.59
    // degrees.
    EXPECT_NEAR(seventh["spin_axis_deg"].get<double>(), std::atan2(-500, 2958) * 180 / kPi, 0.005);
    EXPECT_EQ(seventh["club_speed_kmh"], 161.0);
    EXPECT_EQ(seventh["face_deg"], 2.0);  // the device's -2 is to the right
    EXPECT_EQ(seventh["path_deg"], 1.25);
    EXPECT_EQ(seventh["hidden"], false);
    EXPECT_EQ(all["shots"][8]["club"], "7I");  // written "I7"
    // An empty club cell becomes null, not an empty string.
    EXPECT_TRUE(all["shots"][1]["club"].is_null());
    EXPECT_EQ(all["shots"][0]["test"], true);

    // Skips 11 and 10 and returns 9, 8 and 7. The total still counts all matching shots, as it is
    // taken before paging.
    const Json page = GetJson("/api/v1/shots?offset=2&limit=3");
    EXPECT_EQ(page["total"], 11);
    ASSERT_EQ(page["shots"].size(), 3u);
    EXPECT_EQ(page["shots"][0]["number"], 9);
    EXPECT_EQ(page["shots"][2]["number"], 7);
    // An offset at the end is an empty page, not an error.
    EXPECT_TRUE(GetJson("/api/v1/shots?offset=11")["shots"].empty());

    // The start is inclusive and the end exclusive: shots 4 at 09:00 and 5 at 09:05 match, while
    // shot 6 at exactly 09:10 does not.
    const Json window = GetJson("/api/v1/shots?from=" + std::to_string(UtcMs(kToday1)) +
                                "&to=" + std::to_string(UtcMs("2026-03-14 09:10:00.000")));
    ASSERT_EQ(window["total"], 2);
    EXPECT_EQ(window["shots"][0]["number"], 5);

    // With these options 4 applies when no limit is given and 5 is the largest accepted. A limit
    // of 6 is refused, not cut down to 5.
    HistoryApiOptions small;
    small.defaultPageSize = 4;
    small.maxPageSize = 5;
    m_page = MakePage(small);
    EXPECT_EQ(GetJson("/api/v1/shots")["shots"].size(), 4u);
    EXPECT_EQ(GetJson("/api/v1/shots?limit=5")["shots"].size(), 5u);
    EXPECT_EQ(Get("/api/v1/shots?limit=6").status, 400);
}

TEST_F(SessionPageTest, TheSessionIsTheLastRunOfShotsLessThanAnHourApart) {
    const Json session = GetJson("/api/v1/shots?range=session");
    // Shots 4 to 11. Today's shots are five or ten minutes apart, while nearly two days lie
    // between shots 3 and 4, far more than the 60-minute gap that splits sessions.
    EXPECT_EQ(session["total"], 8);
    EXPECT_EQ(session["range"]["name"], "session");
    EXPECT_EQ(session["range"]["gap_minutes"], 60);
    EXPECT_EQ(session["range"]["session"]["start"], UtcMs(kToday1));
    // The last shot is the test shot, so test shots do count for the bounds of a session.
    EXPECT_EQ(session["range"]["session"]["end"], UtcMs(kTodayLast));
    // Open because the fixed clock is only ten minutes past the last shot, less than the gap that
    // would end the session.
    EXPECT_EQ(session["range"]["session"]["open"], true);
    EXPECT_EQ(session["shots"].back()["number"], 4);
    // Thirty days back from now holds both sessions.
    EXPECT_EQ(GetJson("/api/v1/shots?range=30d")["total"], 11);
}

TEST_F(SessionPageTest, ClubFiguresLeaveOutHiddenAndTestShots) {
    Json clubs = GetJson("/api/v1/clubs?range=session");
    // The session's 8 shots less the test shot.
    EXPECT_EQ(clubs["counted"], 7);
    EXPECT_EQ(clubs["excluded"]["test"], 1);
    EXPECT_EQ(clubs["excluded"]["hidden"], 0);
    // Driver, 7-iron and the shot without a club. The wedge is missing because its only shot is
    // the test shot.
    ASSERT_EQ(clubs["clubs"].size(), 3u);
    // Refers into clubs and is no longer valid once clubs is assigned again below, so the later
    // checks start from clubs anew.
    const Json& driver = clubs["clubs"][0];
    EXPECT_EQ(driver["club"], "DR");
    EXPECT_EQ(driver["shots"], 3);
    EXPECT_EQ(driver["carry_m"]["n"], 3);
    EXPECT_DOUBLE_EQ(driver["carry_m"]["mean"].get<double>(), 210);
    // Carries of 200, 210 and 220 have squared deviations of 100, 0 and 100. Divided by n - 1 = 2
    // that is a variance of 100, so the deviation is 10; dividing by 3 would give about 8.16.
    EXPECT_DOUBLE_EQ(driver["carry_m"]["sd"].get<double>(), 10);
    EXPECT_DOUBLE_EQ(driver["offline_m"]["sd"].get<double>(), 0);
    // All drives were straight, so the whole spread lies along the carry. The long half-axis is
    // therefore the root of the carry variance, 100, times the chi-square factor, and it points at
    // 90 degrees.
    EXPECT_NEAR(driver["ellipse"]["semi_major_m"].get<double>(),
                std::sqrt(100 * DispersionEllipse::kChiSquare95), 1e-9);
    EXPECT_NEAR(driver["ellipse"]["angle_deg"].get<double>(), 90, 1e-9);
    EXPECT_EQ(clubs["clubs"][1]["club"], "7I");
    // The irons carried 150, 160 and 170.
    EXPECT_DOUBLE_EQ(clubs["clubs"][1]["carry_m"]["mean"].get<double>(), 160);
    EXPECT_TRUE(clubs["clubs"][2]["club"].is_null());
    EXPECT_TRUE(clubs["clubs"][2]["carry_m"]["sd"].is_null());  // one shot
    EXPECT_TRUE(clubs["clubs"][2]["ellipse"].is_null());

    // Hiding the longest drive moves the driver's figures.
    EXPECT_EQ(Hide(R"({"id":"2026-03-14 09:20:00.000#8","hidden":true})").status, 200);
    clubs = GetJson("/api/v1/clubs?range=session");
    EXPECT_EQ(clubs["excluded"]["hidden"], 1);
    // 200 and 210 are left, so the mean drops from 210 to 205. Two shots are also too few for an
    // ellipse, which becomes null.
    EXPECT_DOUBLE_EQ(clubs["clubs"][0]["carry_m"]["mean"].get<double>(), 205);
    EXPECT_TRUE(clubs["clubs"][0]["ellipse"].is_null());
    // The newest four are 11, 10, 9 and 8, so index 3 is the hidden drive. Hiding marks a shot in
    // the list but does not remove it.
    EXPECT_EQ(GetJson("/api/v1/shots?limit=4")["shots"][3]["hidden"], true);
    // Kept for the next run.
    m_page = MakePage({});
    // The new page never received the request itself, so the mark must have been stored outside
    // the first page.
    EXPECT_EQ(GetJson("/api/v1/clubs?range=session")["excluded"]["hidden"], 1);
    EXPECT_EQ(Hide(R"({"id":"2026-03-14 09:20:00.000#8","hidden":false})").status, 200);
    EXPECT_EQ(GetJson("/api/v1/clubs?range=session")["excluded"]["hidden"], 0);

    // Without a range the whole log counts: today's three irons and the three old ones, including
    // the one written "I7".
    const Json every = GetJson("/api/v1/clubs");
    EXPECT_EQ(every["clubs"][1]["shots"], 6);  // with the old session's irons
}

TEST_F(SessionPageTest, DispersionGivesEachClubsPointsUpToTheCap) {
    Json dispersion = GetJson("/api/v1/dispersion?range=session");
    // Three drives, three irons and the shot without a club; the test shot is left out here too.
    EXPECT_EQ(dispersion["points"], 7);
    EXPECT_EQ(dispersion["shown"], 7);
    ASSERT_EQ(dispersion["clubs"].size(), 3u);
    const Json& irons = dispersion["clubs"][1];
    ASSERT_EQ(irons["points"].size(), 3u);
    // A point is offline distance first, then carry. The club's oldest shot comes first: 150 m at
    // 2 degrees is about 5.24 m offline.
    EXPECT_NEAR(irons["points"][0][0].get<double>(), 150 * std::tan(2 * kPi / 180), 0.005);
    EXPECT_EQ(irons["points"][0][1], 150.0);
    EXPECT_FALSE(irons["ellipse"].is_null());
    // The tangent of 45 degrees is 1, so a carry of 100 m is also 100 m offline.
    EXPECT_NEAR(dispersion["clubs"][2]["points"][0][0].get<double>(), 100, 0.005);

    HistoryApiOptions capped;
    // The cap is shared by all clubs together; it is not a number of points for each club.
    capped.maxPoints = 2;
    m_page = MakePage(capped);
    dispersion = GetJson("/api/v1/dispersion?range=session");
    // Still counts every shot, so comparing it with "shown" tells the page that points were left
    // out.
    EXPECT_EQ(dispersion["points"], 7);
    EXPECT_EQ(dispersion["shown"], 2);
    // The newest two: the shot without a club and the last iron; the
    // ellipses still use every shot.
    EXPECT_EQ(dispersion["clubs"][0]["points"].size(), 0u);
    EXPECT_FALSE(dispersion["clubs"][0]["ellipse"].is_null());
    EXPECT_EQ(dispersion["clubs"][1]["points"].size(), 1u);
    EXPECT_EQ(dispersion["clubs"][2]["points"].size(), 1u);
}

TEST_F(SessionPageTest, OnlyThePageItselfMayHideAShot) {
    const std::string body = R"({"id":"2026-03-14 09:20:00.000#8","hidden":true})";
    const struct {
        const char* name;
        std::string body;
        std::string origin;
        std::string type;
        int status;
    } cases[] = {
        {"no origin", body, "", "application/json", 403},
        {"a foreign page", body, "http://evil.example", "application/json", 403},
        {"the same host on another port", body, "http://127.0.0.1:8080", "application/json", 403},
        {"https for http", body, "https://127.0.0.1:5880", "application/json", 403},
        {"a null origin", body, "null", "application/json", 403},
        {"a form", "id=x&hidden=true", "http://127.0.0.1:5880", "application/x-www-form-urlencoded", 415},
        {"plain text", body, "http://127.0.0.1:5880", "text/plain", 415},
        {"no type", body, "http://127.0.0.1:5880", "", 415},
        {"not JSON", "{", "http://127.0.0.1:5880", "application/json", 400},
        {"no id", R"({"hidden":true})", "http://127.0.0.1:5880", "application/json", 400},
        {"a number for hidden", R"({"id":"x","hidden":1})", "http://127.0.0.1:5880", "application/json", 400},
        {"too big", R"({"id":")" + std::string(5000, 'x') + R"(","hidden":true})", "http://127.0.0.1:5880", "application/json", 413},
        {"no such shot", R"({"id":"2026-03-14 09:20:00.000#99","hidden":true})", "http://127.0.0.1:5880", "application/json", 404},
        {"the page", body, "http://127.0.0.1:5880", "application/json; charset=utf-8", 200},
        {"the page, its host in capitals", body, "http://LOCALHOST:5880", "Application/JSON", 403},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hide(c.body, c.origin, c.type).status, c.status) << c.name;
    }
    HttpRequest named = Request("POST", "/api/v1/hidden");
    // Replaces the headers Request has set. Header names in lower case must be found as well, and
    // host names match whatever their case.
    named.headers = {{"host", "LocalHost:5880"}, {"origin", "http://localhost:5880"},
                     {"content-type", "application/json"}};
    named.body = body;
    // The table above has already hidden this shot; hiding it again is still a 200.
    EXPECT_EQ(m_page->Handle(named).status, 200);
}

TEST_F(SessionPageTest, PreparingReadsTheLogBeforeAnyRequest) {
    // Making the page does not read the log yet, otherwise the broken row would have been reported
    // by now.
    EXPECT_TRUE(m_capture.Err().empty());
    m_page->Prepare();
    EXPECT_EQ(m_capture.Err(), std::vector<std::string>{"shot log '" + m_log +
                                                        "': 1 broken row skipped (the first on line 10)"});
    EXPECT_EQ(GetJson("/api/v1/shots")["total"], 11);
    // Still one line: the request after Prepare must not report the same broken row again.
    EXPECT_EQ(m_capture.Err().size(), 1u);
}

TEST_F(SessionPageTest, AShotLogOfOlderVersionsOrNoneStillAnswers) {
    // Replaces the fixture's log before the page has read it. This layout has only seven columns,
    // so the cells have to be found by the header and not by today's positions.
    m_folder.Write("shots.csv",
                   "time,shot,simulator,delivered,test,carry (m),direction (deg)\r\n"
                   "2026-03-14 09:26:53.045,7,GSPro,yes,no,182.88,-1.50\r\n");
    const Json old = GetJson("/api/v1/shots");
    ASSERT_EQ(old["total"], 1);
    EXPECT_EQ(old["shots"][0]["id"], "2026-03-14 09:26:53.045#7");
    EXPECT_TRUE(old["shots"][0]["club"].is_null());
    // Figures without a column in the log are left out of the answer altogether, whereas the club
    // is present as null.
    EXPECT_FALSE(old["shots"][0].contains("delivery"));
    EXPECT_FALSE(old["shots"][0].contains("ball_speed_kmh"));

    // The page has already answered from this log, and must now notice that it is gone. A missing
    // log counts as an empty one, with no clubs and no session, and is not an error.
    std::filesystem::remove(m_log);
    const Json none = GetJson("/api/v1/clubs?range=session");
    EXPECT_TRUE(none["clubs"].empty());
    EXPECT_TRUE(none["range"]["session"].is_null());
}

}  // namespace
}  // namespace sevrin

#pragma once

#include <string>

#include "frp/HttpExchange.h"
#include "history/ShotHistory.h"
#include "web/HistoryApi.h"

namespace sevrin {

struct SessionPageOptions {
    std::string shotLog;     // the shot log the page shows
    std::string hiddenFile;  // empty: beside the shot log
    HistoryApiOptions api;
};

// The session page's side of the FRP endpoint's HTTP server: every plain
// HTTP request, after the server's own Host check, becomes one response. GET
// and HEAD for the page's files (built into the program) and the history's
// JSON (HistoryApi); one POST, to hide a shot, only from the page itself (an
// Origin equal to its own, a JSON body). Anything else: 404 for an unknown
// path, 405 for another method. Every answer forbids sniffing, framing and
// foreign scripts.
class SessionPage {
public:
    explicit SessionPage(SessionPageOptions options);
    SessionPage(const SessionPage&) = delete;
    SessionPage& operator=(const SessionPage&) = delete;

    // Any thread. A HEAD gets the GET's answer; the server drops its body.
    HttpResponse Handle(const HttpRequest& request);
    // Reads the shot log now, so that the first request does not wait for
    // a long file (100,000 rows take about a quarter of a second).
    void Prepare();

    static constexpr const char* kContentSecurityPolicy =
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
        "connect-src 'self'; manifest-src 'self'; base-uri 'none'; form-action 'none'; "
        "frame-ancestors 'none'";

private:
    HttpResponse File(const HttpRequest& request, std::string_view path) const;
    HttpResponse Write(const HttpRequest& request, std::string_view path);

    ShotHistory m_history;
    HistoryApi m_api;
};

}  // namespace sevrin

#include "web/SessionPage.h"

#include <cctype>

#include "web/PageFiles.h"
#include "web/QueryString.h"

namespace sevrin {
namespace {

HttpResponse Plain(int status, const std::string& text) {
    HttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = text + "\n";
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

HttpResponse NotAllowed(const char* allow) {
    HttpResponse response = Plain(405, "method not allowed");
    response.headers.emplace_back("Allow", allow);
    return response;
}

// What keeps other sites out of every answer: no sniffing of types, no
// framing, no use of our files from their pages, no scripts but ours.
HttpResponse Guarded(HttpResponse response) {
    response.headers.emplace_back("Content-Security-Policy", SessionPage::kContentSecurityPolicy);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    response.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
    response.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
    return response;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// "application/json", with parameters or not.
bool IsJson(std::string_view type) {
    const std::size_t semicolon = type.find(';');
    std::string_view bare = type.substr(0, semicolon);
    while (!bare.empty() && bare.back() == ' ') bare.remove_suffix(1);
    return SameText(bare, "application/json");
}

bool ETagMatches(const std::string& ifNoneMatch, const char* etag) {
    if (ifNoneMatch.empty()) return false;
    if (ifNoneMatch == "*") return true;
    // A list of tags; a weak one matches too, as RFC 9110 has it for GET.
    std::string_view list(ifNoneMatch);
    const std::string_view tag(etag);
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view each = list.substr(0, comma);
        while (!each.empty() && each.front() == ' ') each.remove_prefix(1);
        while (!each.empty() && each.back() == ' ') each.remove_suffix(1);
        if (each.substr(0, 2) == "W/") each.remove_prefix(2);
        if (each == tag) return true;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

}  // namespace

namespace {
ShotHistoryOptions HistoryOptions(const SessionPageOptions& options) {
    ShotHistoryOptions history;
    history.shotLog = options.shotLog;
    history.hiddenFile = options.hiddenFile;
    return history;
}
}  // namespace

SessionPage::SessionPage(SessionPageOptions options)
    : m_history(HistoryOptions(options)), m_api(m_history, std::move(options.api)) {}

void SessionPage::Prepare() {
    m_history.Read([](const ShotHistory::View& view) { return view.rows.size(); });
}

HttpResponse SessionPage::File(const HttpRequest& request, std::string_view path) const {
    const PageFile* file = PageFiles::Find(path);
    if (!file) return Plain(404, "not found");
    HttpResponse response;
    response.contentType = PageFiles::ContentType(path);
    // Checked again each time, so a new version of the program shows its page
    // at once; unchanged files cost a 304.
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.headers.emplace_back("ETag", file->etag);
    if (ETagMatches(request.Header("If-None-Match"), file->etag)) {
        response.status = 304;
        return response;
    }
    response.status = 200;
    response.body.assign(file->Text());
    return response;
}

HttpResponse SessionPage::Write(const HttpRequest& request, std::string_view path) {
    // Only the page itself may write: a browser names the page that sends a
    // POST, and a foreign one cannot send JSON without asking first (which
    // nothing here answers).
    const std::string origin = request.Header("Origin");
    const std::string host = request.Header("Host");
    if (host.empty() || !SameText(origin, "http://" + host)) {
        return Plain(403, "only the session page itself may change the shots");
    }
    if (!IsJson(request.Header("Content-Type"))) {
        return Plain(415, "the body must be application/json");
    }
    return m_api.Post(path, request.body);
}

HttpResponse SessionPage::Handle(const HttpRequest& request) {
    std::string_view path, query;
    QueryString::Split(request.target, path, query);
    const bool read = request.method == "GET" || request.method == "HEAD";
    if (HistoryApi::Knows(path)) {
        if (HistoryApi::Writes(path)) {
            if (request.method != "POST") return Guarded(NotAllowed("POST"));
            return Guarded(Write(request, path));
        }
        if (!read) return Guarded(NotAllowed("GET, HEAD"));
        return Guarded(m_api.Get(path, query));
    }
    if (!PageFiles::Find(path)) return Guarded(Plain(404, "not found"));
    if (!read) return Guarded(NotAllowed("GET, HEAD"));
    return Guarded(File(request, path));
}

}  // namespace sevrin

// A stand-in for the bridge's FRP endpoint, for the browser tests of the
// session page: it serves the page (SessionPage) over a shot log given on the
// command line, and /frp as a small bus with a launch monitor that is ready,
// a session actor that takes the page's club, and one shot played a moment
// after the first page asks for the bus's state. Loopback only; prints
// "http://127.0.0.1:PORT/" once it listens, and ends on SIGINT or SIGTERM.
//   session-page-server --shot-log FILE [--port N] [--shot-delay-ms N]
//                       [--shot-number N]
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "web/SessionPage.h"

namespace {

using Server = websocketpp::server<websocketpp::config::asio>;
using Json = nlohmann::json;

// Sender ids. Every message built below carries one of the two in its "from": the monitor's for
// its actor record and the shot, the session's for its own record, the turn and the reply to a
// club choice.
const char* const kMonitor = "7d2f9a41c03be856";
const char* const kSession = "c19e04b7a2d5f318";

// Returns JSON object text, not a quoted string, so it is pasted into a message as it stands.
// Adding the number to 100000000000 keeps the id's last group at twelve digits: shot 1 ends in
// 100000000001.
std::string Key(int number) {
    return R"({"shot_id":"6f1c2a9e-3b7d-4e0a-9c58-)" + std::to_string(100000000000 + number) +
           R"(","shot_number":)" + std::to_string(number) + "}";
}

}  // namespace

int main(int argc, char** argv) {
    std::string shotLog;
    int port = 0;
    int shotDelayMs = 1500;
    int shotNumber = 1;
    // Options are read as name and value pairs. A last option without a value ends the loop
    // unread, and an unknown name is skipped along with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--shot-log") shotLog = argv[i + 1];
        else if (option == "--port") port = std::atoi(argv[i + 1]);
        else if (option == "--shot-delay-ms") shotDelayMs = std::atoi(argv[i + 1]);
        else if (option == "--shot-number") shotNumber = std::atoi(argv[i + 1]);
    }
    if (shotLog.empty()) {
        std::fprintf(stderr, "usage: session-page-server --shot-log FILE [--port N]\n");
        return 2;
    }
    sevrin::SessionPageOptions options;
    options.shotLog = shotLog;
    sevrin::SessionPage page(options);
    page.Prepare();

    Server server;
    server.clear_access_channels(websocketpp::log::alevel::all);
    server.clear_error_channels(websocketpp::log::elevel::all);
    server.init_asio();
    // A connection_hdl is a weak pointer with no ordering of its own, so the set orders by owner.
    // That order holds after the connection has expired, so the close handler can still find its
    // entry.
    std::set<websocketpp::connection_hdl, std::owner_less<websocketpp::connection_hdl>> open;
    std::string club = "7I";
    // Held for the whole process, not per connection: the shot is played once, however many pages
    // connect or reload.
    bool played = false;
    websocketpp::lib::asio::steady_timer timer(server.get_io_service());

    const auto broadcast = [&](const std::string& text) {
        for (const auto& hdl : open) {
            // With an error code passed in, a failed send does not throw, so the remaining pages
            // still get the message.
            websocketpp::lib::error_code ec;
            server.send(hdl, text, websocketpp::frame::opcode::text, ec);
        }
    };
    // Built afresh at each call from the current club. "7I" gives mode "full" and "PT" gives
    // "putting"; an empty club is sent as null, with mode "full".
    const auto turn = [&] {
        return Json{{"kind", "golfer.turn"}, {"from", kSession}, {"golfer", nullptr},
                    {"club", club.empty() ? Json(nullptr) : Json(club)}, {"handedness", "rh"}, {"mode", club == "PT" ? "putting" : "full"}}
            .dump();
    };
    const std::string monitor =
        R"({"kind":"bus.actor","from":")" + std::string(kMonitor) +
        R"(","name":"Dravix","frp":"0.3.0","heartbeat":2.0,"roles":["launch_monitor"],"blockers":[],)"
        R"("device":{"model":"Dravix","source":"measured"},)"
        R"("telemetry":{"simulator":"GSPro","simulator_link":"connected"}})";
    const std::string session = R"({"kind":"bus.actor","from":")" + std::string(kSession) +
                                R"(","name":"Sevrin","frp":"0.3.0","heartbeat":2.0,)"
                                R"("roles":["session"],"blockers":[]})";
    // Sends the whole shot at once, from trigger to finished, with the same key in all five
    // messages so that they can be joined into one shot.
    const auto play = [&] {
        const std::string key = Key(shotNumber);
        // Starts by closing the "kind" string its callers leave open, and leaves the object itself
        // open. Each caller adds its own fields, if any, and the last brace.
        const std::string from = R"(","from":")" + std::string(kMonitor) + R"(","key":)" + key;
        broadcast(R"({"kind":"shot.trigger)" + from + "}");
        // The figures agree with one another, so change them together: backspin 2958 and sidespin
        // -500 give a total of about 3000 and an axis of about -9.59 degrees, and 241.5 over 161
        // kph is the smash factor of 1.5 sent below.
        broadcast(R"({"kind":"shot.launch)" + from +
                  R"(,"launch":{"launch_speed":"241.5kph","launch_azimuth":-1.5,"launch_elevation":12.25,)"
                  R"("backspin_rpm":2958,"sidespin_rpm":-500,"total_spin_rpm":3000,"spin_axis":-9.59}})");
        broadcast(R"({"kind":"shot.flight)" + from +
                  R"(,"flight":{"basis":"modeled","carry_distance":"182.88m"}})");
        broadcast(R"({"kind":"shot.club)" + from +
                  R"(,"club":{"club_speed":"161kph","path":1.25,"attack_angle":-3.5,"face_angle":2,)"
                  R"("smash_factor":1.5}})");
        broadcast(R"({"kind":"shot.finished)" + from + "}");
    };

    server.set_http_handler([&](websocketpp::connection_hdl hdl) {
        const Server::connection_ptr con = server.get_con_from_hdl(hdl);
        sevrin::HttpRequest request;
        request.method = con->get_request().get_method();
        request.target = con->get_request().get_uri();
        for (const auto& [name, value] : con->get_request().get_headers()) {
            request.headers.emplace_back(name, value);
        }
        request.body = con->get_request().get_body();
        const sevrin::HttpResponse response = page.Handle(request);
        con->set_status(static_cast<websocketpp::http::status_code::value>(response.status));
        if (!response.contentType.empty()) con->append_header("Content-Type", response.contentType);
        for (const auto& [name, value] : response.headers) con->append_header(name, value);
        // A HEAD answer has no body, so set_body is not called and the length the body would have
        // had is stated by hand.
        if (request.method == "HEAD") {
            con->append_header("Content-Length", std::to_string(response.body.size()));
        } else {
            con->set_body(response.body);
        }
    });
    server.set_open_handler([&](websocketpp::connection_hdl hdl) {
        open.insert(hdl);
        websocketpp::lib::error_code ec;
        // A new page gets both actors and the current turn at once, without waiting for a
        // heartbeat or a change of club. Only this connection is sent them.
        for (const std::string& text : {monitor, session, turn()}) {
            server.send(hdl, text, websocketpp::frame::opcode::text, ec);
        }
    });
    server.set_close_handler([&](websocketpp::connection_hdl hdl) { open.erase(hdl); });
    server.set_message_handler([&](websocketpp::connection_hdl hdl, Server::message_ptr message) {
        // With exceptions turned off, malformed text yields a discarded value, which is not an
        // object and is dropped by the next line.
        const Json json = Json::parse(message->get_payload(), nullptr, false);
        if (!json.is_object()) return;
        const std::string kind = json.value("kind", "");
        if (kind == "bus.sync" && !played) {
            // Set when the timer is armed, not when the shot is played, so a second bus.sync
            // during the delay cannot restart the wait.
            played = true;
            timer.expires_after(std::chrono::milliseconds(shotDelayMs));
            timer.async_wait([&](const websocketpp::lib::asio::error_code& ec) {
                if (!ec) play();
            });
        }
        if (kind == "golfer.select" && json.contains("club")) {
            // A club that is present but not a string, such as null, clears the choice, and the
            // next turn carries null.
            club = json["club"].is_string() ? json["club"].get<std::string>() : "";
            // The new turn goes out before the reply, so a page that sees the reply has already
            // been sent the changed club. Both go to all open pages; "to" and "ref" show whose
            // request is answered.
            broadcast(turn());
            broadcast(Json{{"kind", "bus.reply"}, {"from", kSession}, {"to", json.value("from", "")},
                           {"command", "golfer.select"}, {"ref", json.value("ref", "")}, {"ok", true}}
                          .dump());
        }
        (void)hdl;
    });

    websocketpp::lib::error_code ec;
    server.listen(websocketpp::lib::asio::ip::tcp::endpoint(
                      websocketpp::lib::asio::ip::address::from_string("127.0.0.1"),
                      static_cast<unsigned short>(port)),
                  ec);
    if (ec) {
        std::fprintf(stderr, "session-page-server: cannot listen on port %d: %s\n", port,
                     ec.message().c_str());
        return 1;
    }
    server.start_accept();
    websocketpp::lib::asio::error_code local;
    // Prints the port actually bound, which with the default of 0 is one the system picked.
    std::printf("http://127.0.0.1:%u/\n", server.get_local_endpoint(local).port());
    // Output to a pipe is buffered, so without the flush a program waiting for the address might
    // not see it while the server runs.
    std::fflush(stdout);
    // Heartbeats, as the real actors send them.
    websocketpp::lib::asio::steady_timer beat(server.get_io_service());
    // A named std::function lets the callback call it again to arm the next wait. It is captured
    // by reference, so it has to outlive run(). The two seconds match the "heartbeat":2.0 both
    // actors announce.
    std::function<void()> heartbeat = [&] {
        beat.expires_after(std::chrono::seconds(2));
        beat.async_wait([&](const websocketpp::lib::asio::error_code& ec) {
            // Cancelling the timer arrives here as an error and ends the chain, since nothing arms
            // it again.
            if (ec) return;
            broadcast(monitor);
            broadcast(session);
            heartbeat();
        });
    };
    heartbeat();
    websocketpp::lib::asio::signal_set signals(server.get_io_service(), SIGINT, SIGTERM);
    signals.async_wait([&](const websocketpp::lib::asio::error_code&, int) {
        beat.cancel();
        server.stop();
    });
    // Blocks until the signal handler stops the server. All handlers run on this one thread, so
    // the state they share needs no lock, and main's locals stay alive while they use them.
    server.run();
    return 0;
}

// Watches a bus for the Windows end-to-end script: connects to
// ws://127.0.0.1:PORT/frp, sends bus.sync, prints every text frame it gets on
// a line of its own and ends when the server closes (status 0) or after the
// given seconds (status 1).
#include <chrono>
#include <cstdio>
#include <string>

#include "fixtures/WsTestClient.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: frp-watch PORT SECONDS\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
    const std::chrono::seconds limit(std::stoi(argv[2]));
    sevrin::test::WsTestClient client(port);
    if (!client.WaitOpen()) {
        std::fprintf(stderr, "frp-watch: cannot connect to port %u\n", port);
        return 1;
    }
    client.Send(R"({"kind":"bus.sync","from":"f00dfeedf00dfeed"})");
    std::size_t printed = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const bool more = client.WaitUntil(
            [&](const sevrin::test::WsTestClient::State& s) {
                return s.received.size() > printed || s.ended;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
        const auto state = client.Snapshot();
        for (; printed < state.received.size(); ++printed) {
            std::printf("%s\n", state.received[printed].text.c_str());
        }
        std::fflush(stdout);
        if (state.ended) return 0;
        if (!more) return 1;
    }
}

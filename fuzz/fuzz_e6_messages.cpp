// What an E6 peer may send in one chunk: cut into objects, each handled as a
// message. The sender points at a closed loopback port, so whatever it would
// answer goes nowhere.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QuietLog.h"
#include "senders/ModeSendE6.h"

namespace {

sevrin::ModeSendE6& Sender() {
    static const std::unique_ptr<sevrin::ModeSendE6> sender = [] {
        sevrin::ModeSendE6Options options;
        options.link.host = "127.0.0.1";
        options.link.port = 1;
        options.link.reconnectPeriod = std::chrono::hours(1);
        options.developerId = "00000000-0000-0000-0000-000000000000";
        options.developerKey = std::string(48, '0');
        return std::make_unique<sevrin::ModeSendE6>(options);
    }();
    return *sender;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sevrin::fuzz::QuietLog();
    Sender();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string chunk(reinterpret_cast<const char*>(data), size);
    for (const std::string& text : sevrin::ModeSendE6::SplitJsonObjects(chunk)) {
        if (text.empty() || text.front() != '{' || text.back() != '}') __builtin_trap();
        Sender().HandleMessage(text);
    }
    return 0;
}

// What a client sends the hub: the hub's reading of each frame (is it a
// message, of which kind, from whom), the launch monitor's reading of a
// golfer.turn, and the request guard's verdict on Host and Origin headers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QuietLog.h"
#include "frp/FrpInbound.h"
#include "frp/FrpRequestGuard.h"
#include "history/ClubCodes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sevrin::fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string payload(reinterpret_cast<const char*>(data), size);
    const sevrin::FrpInbound inbound = sevrin::FrpInbound::Read(true, payload);
    if (!inbound.valid && (!inbound.kind.empty() || !inbound.from.empty())) __builtin_trap();
    if (sevrin::FrpInbound::Read(false, payload).valid) __builtin_trap();
    const auto hints = sevrin::FrpInbound::ReadTurn(payload);
    if (hints) {
        if (!hints->club.empty() && !sevrin::ClubCodes::IsCode(hints->club)) __builtin_trap();
        if (!hints->handedness.empty() && hints->handedness != "rh" && hints->handedness != "lh") {
            __builtin_trap();
        }
    }
    // A select taken is only ever one the session can apply.
    const sevrin::FrpSelect select = sevrin::FrpInbound::ReadSelect(payload);
    if (select.valid) {
        if (select.ref.empty()) __builtin_trap();
        if (select.club && !select.club->empty() && !sevrin::ClubCodes::IsCode(*select.club)) {
            __builtin_trap();
        }
    }
    (void)sevrin::FrpInbound::ReadActor(payload);
    // The same bytes as the headers of a request: split at the first newline.
    static const sevrin::FrpRequestGuard guard({"bay-3.local"}, {"http://overlay.local:8080"});
    const std::size_t cut = payload.find('\n');
    const std::string host = payload.substr(0, cut);
    const std::string origin = cut == std::string::npos ? std::string() : payload.substr(cut + 1);
    const std::string refusal = guard.Refusal(host, origin, true);
    if (refusal.find('\n') != std::string::npos) __builtin_trap();
    // A name nobody gave is never served, however it is dressed up.
    if (guard.Refusal(host, origin, false).empty() && host.find("evil") != std::string::npos) {
        __builtin_trap();
    }
    return 0;
}

// What GSPro (or anything listening on its port) may answer, in chunks as
// they arrive: cut into replies and read, the state kept within bounds.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>

#include "QuietLog.h"
#include "senders/GSproReplies.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sevrin::fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The first byte cuts the rest into two reads, as a socket may.
    if (size == 0) return 0;
    const std::size_t cut = std::min<std::size_t>(data[0], size - 1);
    const char* text = reinterpret_cast<const char*>(data + 1);
    sevrin::GSproReplies replies;
    replies.SetCodeHandler([](int) {});
    replies.Feed(text, cut, true);
    replies.Feed(text + cut, size - 1 - cut, false);
    const sevrin::GSproState state = replies.State();
    if (state.lastError.size() > sevrin::GSproReplies::kMaxReplyBytes ||
        state.club.size() > sevrin::GSproReplies::kMaxReplyBytes) {
        __builtin_trap();
    }
    return 0;
}

/*
 * Builds deliberately bad frames for soak runs, one fault per index, in a fixed cycle. Most bodies
 * get a normal prefix, so the client gets past it and meets the fault in the body itself.
 */
#include "emulator/FaultFrames.h"

#include "device_link/DeviceProtocol.h"

namespace sevrin {
namespace {

constexpr std::size_t kLargeBytes = 1024 * 1024;
// Must equal the number of cases in Next, where default stands for the last one; a smaller value
// would leave cases unreached.
constexpr std::size_t kKinds = 9;

std::string BinaryBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

}  // namespace

std::size_t FaultFrames::KindCount() {
    return kKinds;
}

std::vector<FaultFrames::Frame> FaultFrames::Next(std::size_t index) {
    switch (index % kKinds) {
        case 0:
            // The two closing braces are left out.
            return {{DeviceProtocol::AddLengthPrefix("{\"Type\":\"Ball\",\"Data\":{"), false,
                     "invalid JSON"}};
        case 1:
            // Shorter than the four-byte prefix.
            return {{"ab", false, "short frame"}};
        case 2:
            return {{BinaryBytes(), true, "binary frame"}};
        case 3: {
            // A whole Ball message cut in two: neither half is a message.
            const std::string whole = DeviceProtocol::AddLengthPrefix(
                "{\"Type\":\"Ball\",\"Data\":{\"ShotID\":\"999999\",\"Speed_kph\":\"100\"}}");
            const std::size_t half = whole.size() / 2;
            return {{whole.substr(0, half), false, "fragment 1/2"},
                    {whole.substr(half), false, "fragment 2/2"}};
        }
        case 4:
            return {{DeviceProtocol::AddLengthPrefix("{\"Type\":\"Noise\",\"Data\":\"" +
                                                     std::string(kLargeBytes, 'x') + "\"}"),
                     false, "1 MB frame"}};
        case 5:
            return {{"", false, "empty frame"}};
        case 6:
            return {{DeviceProtocol::AddLengthPrefix("[1,2,3]"), false, "JSON array"}};
        case 7:
            return {{DeviceProtocol::AddLengthPrefix("{\"Type\":5,\"Data\":null}"), false,
                     "Type not a string"}};
        // The length is given because the text starts with a zero byte, at which a plain C string
        // would end: 3 raw bytes plus 15 of JSON make 18.
        default:
            // Binary: a text frame must be valid UTF-8, which the server enforces.
            return {{std::string("\x00\xff\xfe{\"Type\":\"Ball\"}", 18), true, "bytes in prefix"}};
    }
}

}  // namespace sevrin

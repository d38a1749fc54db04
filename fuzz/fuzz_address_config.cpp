// The address file with arbitrary contents: either both strings are taken or
// both stay as they were.
#include <cstddef>
#include <cstdint>
#include <string>

#include "InputFile.h"
#include "QuietLog.h"
#include "hostnet/AddressConfig.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sevrin::fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    sevrin::fuzz::WriteInput(data, size);
    std::string ip = "unchanged-ip";
    std::string broadcast = "unchanged-broadcast";
    if (!sevrin::LoadAddressConfig(sevrin::fuzz::InputPath(), ip, broadcast) &&
        (ip != "unchanged-ip" || broadcast != "unchanged-broadcast")) {
        __builtin_trap();
    }
    return 0;
}

// The settings file with arbitrary contents: loads without throwing, and a
// credential is only ever taken in its documented format.
#include <cstddef>
#include <cstdint>
#include <string>

#include "InputFile.h"
#include "QuietLog.h"
#include "config/SettingsFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sevrin::fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    sevrin::fuzz::WriteInput(data, size);
    const sevrin::SettingsFile file(sevrin::fuzz::InputPath());
    const sevrin::SettingsFile::Contents contents = file.Load();
    const sevrin::SenderSettings& s = contents.sender;
    using File = sevrin::SettingsFile;
    const bool bad =
        (!s.e6DeveloperId.empty() && !File::IsGuid(s.e6DeveloperId)) ||
        (!s.e6DeveloperKey.empty() && !File::IsHex(s.e6DeveloperKey, 48, false, true)) ||
        (!s.creativeGolfAppKey.empty() && !File::IsHex(s.creativeGolfAppKey, 16, true, false)) ||
        (!s.creativeGolfConnectorKey.empty() && s.creativeGolfConnectorKey.size() != 64);
    if (bad) __builtin_trap();
    return 0;
}

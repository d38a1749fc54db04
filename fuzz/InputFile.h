#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace sevrin::fuzz {

// The readers take a path, so each input goes through one file of this
// process: in memory where there is a tmpfs (a disk file costs most of the
// time of an execution), removed at exit.
inline const std::string& InputPath() {
    static const std::string path = [] {
        std::error_code error;
        const std::string dir =
            std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
        return dir + "/sevrin-fuzz-" + std::to_string(static_cast<long>(getpid())) + ".json";
    }();
    return path;
}

inline void WriteInput(const uint8_t* data, std::size_t size) {
    static const bool registered = [] {
        // The path exists before the handler is registered, so it is still
        // there when the handler runs.
        InputPath();
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove(InputPath(), error);
        });
        return true;
    }();
    (void)registered;
    std::ofstream file(InputPath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace sevrin::fuzz

#pragma once

#include "base/Log.h"

namespace sevrin::fuzz {

// The parsers log every bad input; at millions of inputs that is only noise.
inline void QuietLog() {
    Log::SetSinks([](const std::string&) {}, [](const std::string&) {});
}

}  // namespace sevrin::fuzz

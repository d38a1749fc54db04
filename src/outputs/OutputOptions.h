#pragma once

#include <chrono>
#include <cstddef>

namespace sevrin {

// How each output works off what the bridge hands it.
struct OutputOptions {
    // Messages waiting for one output. A program that stops reading holds
    // its worker; the shots of a few minutes of play fit, and what a full
    // queue refuses is counted and said.
    std::size_t queueCapacity = 32;
    // After a message the worker keeps looking for the next one this long
    // before it sleeps: a shot's club follows its ball within microseconds,
    // and waking a sleeping thread takes longer than that.
    std::chrono::microseconds spin{200};
};

}  // namespace sevrin

#pragma once

#include <functional>
#include <memory>

#include "senders/IModeSend.h"

namespace sevrin {

struct MainProcessOptions {
    // Makes the simulator sender when the bridge starts; empty means the
    // sender factory. Tests put a recording sender here.
    std::function<std::unique_ptr<IModeSend>()> senderFactory;
};

}  // namespace sevrin

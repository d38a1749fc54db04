#pragma once

#include <memory>

#include "config/SenderKind.h"
#include "config/SenderSettings.h"
#include "senders/IModeSend.h"

namespace sevrin {

// The sender of the kind, already reaching for its simulator; an empty
// pointer (and no thread) for an unknown kind.
std::unique_ptr<IModeSend> CreateSender(SenderKind kind, const SenderSettings& settings = {});

}  // namespace sevrin

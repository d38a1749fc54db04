#pragma once

#include <memory>

#include "senders/IModeSend.h"
#include "senders/SenderKind.h"
#include "senders/SenderSettings.h"

namespace sevrin {

// The sender of the kind, already reaching for its simulator; an empty
// pointer (and no thread) for an unknown kind.
std::unique_ptr<IModeSend> CreateSender(SenderKind kind, const SenderSettings& settings = {});

}  // namespace sevrin

#pragma once

#include "core/BridgeStatus.h"

namespace sevrin {

// Told of every change of the bridge's status. Called from the bridge's
// threads, one call at a time; an implementation copies what it needs and
// hands it to its own thread, and never calls back into the bridge from here.
class IBridgeObserver {
public:
    virtual ~IBridgeObserver() = default;

    virtual void OnStatusChanged(const BridgeStatus& status) = 0;
    // Once per shot, in order, when it is complete (its club arrived, or the
    // next ball or the bridge's stop came first) and every output is done
    // with it: the report holds what each of them made of it.
    virtual void OnShotComplete(const ShotReport& shot) = 0;
};

}  // namespace sevrin

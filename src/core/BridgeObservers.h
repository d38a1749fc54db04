#pragma once

#include <vector>

#include "core/IBridgeObserver.h"

namespace sevrin {

// Several observers in the bridge's one slot, told in the order added. Fill
// it before it is handed to the bridge; each must outlive the bridge.
class BridgeObservers : public IBridgeObserver {
public:
    // Null is ignored, so that optional observers can be added as they are.
    void Add(IBridgeObserver* observer);
    bool Empty() const { return m_observers.empty(); }

    void OnStatusChanged(const BridgeStatus& status) override;
    void OnShotComplete(const ShotReport& shot) override;

private:
    std::vector<IBridgeObserver*> m_observers;
};

}  // namespace sevrin

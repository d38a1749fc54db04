/*
 * Passes each bridge call on to the added observers, one after another on the calling thread, so a
 * slow one delays those after it.
 */
#include "core/BridgeObservers.h"

namespace sevrin {

void BridgeObservers::Add(IBridgeObserver* observer) {
    if (observer) m_observers.push_back(observer);
}

void BridgeObservers::OnStatusChanged(const BridgeStatus& status) {
    for (IBridgeObserver* observer : m_observers) observer->OnStatusChanged(status);
}

void BridgeObservers::OnShotComplete(const ShotReport& shot) {
    for (IBridgeObserver* observer : m_observers) observer->OnShotComplete(shot);
}

}  // namespace sevrin

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "outputs/OutputMessage.h"

namespace sevrin {

// What waits for one output, never more than the capacity. When it is
// full, the waiting heartbeats go first, then every readiness but the
// newest; a shot is queued whole or not at all (a ball keeps a place for
// its club). Not thread-safe: its owner serialises the calls.
class OutputQueue {
public:
    explicit OutputQueue(std::size_t capacity) : m_capacity(capacity < 2 ? 2 : capacity) {}

    // False when there is no room: a shot record is then refused, a
    // heartbeat or readiness dropped (and counted).
    bool Push(const OutputMessage& message);
    std::optional<OutputMessage> Pop();
    // Everything still waiting, in order.
    std::deque<OutputMessage> TakeAll();

    std::size_t Size() const { return m_messages.size(); }
    bool Empty() const { return m_messages.empty(); }
    std::size_t Capacity() const { return m_capacity; }
    // Heartbeats and readiness dropped to make room, or for want of it.
    std::uint64_t StatusDropped() const { return m_statusDropped; }

private:
    std::size_t Free() const { return m_capacity - m_messages.size() - (m_clubReserved ? 1 : 0); }
    // Drops heartbeats, then readiness older than the newest one (all of
    // them when newReady: the one coming is newer), until need places are
    // free or nothing more may go.
    void MakeRoom(std::size_t need, bool newReady);

    const std::size_t m_capacity;
    std::deque<OutputMessage> m_messages;
    bool m_clubReserved = false;  // the last ball queued keeps a place for its club
    std::uint64_t m_statusDropped = 0;
};

}  // namespace sevrin

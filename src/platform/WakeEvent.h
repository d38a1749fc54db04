#pragma once

namespace sevrin::platform {

// Wakes an event loop from another thread through a descriptor it watches,
// so that the waking thread never touches the loop's own objects. Raise may
// be called from any thread; the loop's thread clears it and then reads what
// changed (under that data's own lock).
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Readable while raised; -1 when it could not be made.
    int Descriptor() const { return m_descriptor; }
    void Raise();
    // True when it was raised since the last Clear.
    bool Clear();

private:
    int m_descriptor = -1;
};

}  // namespace sevrin::platform

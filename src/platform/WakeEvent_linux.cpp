#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/WakeEvent.h"

namespace sevrin::platform {

WakeEvent::WakeEvent() : m_descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

void WakeEvent::Raise() {
    if (m_descriptor < 0) return;
    const std::uint64_t one = 1;
    // A full counter (never in practice) is still raised: nothing is lost.
    [[maybe_unused]] const ssize_t n = ::write(m_descriptor, &one, sizeof one);
}

bool WakeEvent::Clear() {
    if (m_descriptor < 0) return false;
    std::uint64_t count = 0;
    return ::read(m_descriptor, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

}  // namespace sevrin::platform

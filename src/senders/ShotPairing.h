#pragma once

#include <chrono>
#include <optional>

#include "records/BallData.h"
#include "records/ClubData.h"

namespace sevrin {

// Pairs a shot's club record with the ball record before it. A ball waits for
// its club for the window; a ball whose window ended (or that a newer ball
// replaced) goes out on its own. Not thread-safe: its owner serialises calls.
class ShotPairing {
public:
    using Clock = std::chrono::steady_clock;

    // A zero window pairs nothing: every ball goes out at once.
    explicit ShotPairing(std::chrono::milliseconds window) : m_window(window) {}

    bool Holds() const { return m_window.count() > 0; }
    // Keeps the ball for its club. Returns the ball that still waited: its
    // club never came, it goes out alone.
    std::optional<BallData> OnBall(const BallData& ball, Clock::time_point now);
    // The waiting ball this club completes. Expire first: a ball whose window
    // has ended is no longer waiting.
    std::optional<BallData> OnClub();
    // The waiting ball once its window has ended by now.
    std::optional<BallData> Expire(Clock::time_point now);
    // When the waiting ball's window ends; nullopt when none waits.
    std::optional<Clock::time_point> Deadline() const;
    // The latest ball, whether or not it still waits (all zero before any).
    const BallData& LastBall() const { return m_last; }

private:
    const std::chrono::milliseconds m_window;
    BallData m_last{};
    bool m_waiting = false;
    Clock::time_point m_deadline{};
};

}  // namespace sevrin

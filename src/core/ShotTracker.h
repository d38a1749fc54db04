#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/BridgeStatus.h"

namespace sevrin {

// Pairs each shot's ball with the club record that follows it, tells from the
// sender's message counts whether the shot went out, and keeps the last shot
// and the counts. Not thread-safe: its owner serialises the calls.
class ShotTracker {
public:
    // What the sender did while one record was handed to it.
    struct Sending {
        SenderKind simulator = kSenderGSpro;
        bool connectedBefore = false;  // the simulator was connected when it came
        std::uint64_t sent = 0;        // messages that went out meanwhile
        std::uint64_t dropped = 0;     // messages dropped meanwhile
        std::uint64_t accepted = 0;    // of those sent, answered 200
        std::uint64_t refused = 0;     // of those sent, answered 500 and up
    };

    struct Outcome {
        bool began = false;                // the record started a shot
        std::vector<ShotReport> completed;  // in order
    };

    // The number the simulator gets for a ball with this id: the id while
    // ids rise, else one above the highest number given so far (the device
    // started again). Call once per ball, before OnBall.
    std::int32_t NumberFor(std::int32_t shotId);
    // What went out later for the open shot (a ball the sender held).
    void AccountOpen(const Sending& sending);

    // A ball starts a shot and completes one still open (a ball that no club
    // followed).
    Outcome OnBall(const BallData& ball, std::int32_t shotNumber, const Sending& sending, bool test,
                   std::chrono::system_clock::time_point time);
    // A club completes the open shot, or is a shot of its own when none is
    // open (or the open one is of the other kind: test or not).
    Outcome OnClub(const ClubData& club, const Sending& sending, bool test,
                   std::chrono::system_clock::time_point time);
    // The open shot, complete as it is (the bridge stops).
    std::optional<ShotReport> Close();

    bool HasShot() const { return m_hasShot; }
    const ShotReport& LastShot() const { return m_last; }
    const ShotCounts& Counts() const { return m_counts; }
    // The last device ball's shot number, 0 before any.
    std::int32_t LastShotId() const { return m_lastShotId; }
    // The id for a test shot: after every number given so far.
    std::int32_t NextTestShotId() const;
    // A device ball came less than the window ago and its club is still to
    // come.
    bool AwaitingClub(std::chrono::system_clock::time_point now,
                      std::chrono::milliseconds window) const;

private:
    void Begin(const Sending& sending, bool test, std::chrono::system_clock::time_point time);
    void Account(const Sending& sending);
    ShotReport Complete();

    bool m_open = false;
    bool m_hasShot = false;
    ShotReport m_last;  // the open shot while m_open
    std::uint64_t m_sent = 0;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_accepted = 0;
    std::uint64_t m_refused = 0;
    ShotCounts m_counts;
    std::int32_t m_lastNumber = 0;  // the highest number given to a simulator
    std::int32_t m_lastShotId = 0;
};

}  // namespace sevrin

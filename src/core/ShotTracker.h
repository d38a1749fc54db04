#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/BridgeStatus.h"
#include "outputs/IOutputListener.h"

namespace sevrin {

// Follows every shot from its records to what each output made of it: pairs
// each ball with the club record that follows it, adds up what every output's
// sender did for it, and gives the shot out once its records are all in and
// every output is done with it. Keeps the last shot and the counts. Not
// thread-safe: its owner serialises the calls.
class ShotTracker {
public:
    // An output a shot goes to.
    struct OutputRef {
        std::uint64_t id = 0;
        std::string name;
        SenderKind kind = kSenderGSpro;
    };
    // What each output did, in the counts its status shows.
    struct Tally {
        std::uint64_t delivered = 0;
        std::uint64_t notDelivered = 0;
        std::uint64_t queueFull = 0;
        bool hasLast = false;
        std::int32_t lastNumber = 0;
        ShotReport::Delivery lastDelivery = ShotReport::Delivery::Pending;
    };

    // The number every output gets for a ball with this id: the id while
    // ids rise, else one above the highest number given so far (the device
    // started again). Call once per ball, before OnBall.
    std::int32_t NumberFor(std::int32_t shotId);

    // The club in hand for the shots begun from now on.
    void SetInHand(const ClubInHand& inHand) { m_inHand = inHand; }

    // A ball starts a shot and ends the records of one still open (a ball
    // that no club followed). Returns the new shot's number in the bridge's
    // own count, which the outputs' results name.
    std::uint64_t OnBall(const BallData& ball, std::int32_t shotNumber, bool test,
                         std::chrono::system_clock::time_point time,
                         const std::vector<OutputRef>& outputs);
    // A club ends the open shot's records, or is a shot of its own when none
    // is open (or the open one is of the other kind: test or not).
    std::uint64_t OnClub(const ClubData& club, bool test,
                         std::chrono::system_clock::time_point time,
                         const std::vector<OutputRef>& outputs);
    // The open shot's records are complete as they are (the bridge stops, or
    // the outputs change).
    void Close();

    // What an output did, in the order it did it. Returns the lines to log.
    std::vector<std::string> OnResult(const OutputResult& result);
    // The output's queue had no room for a record of the shot: nothing more
    // of it goes there. Returns the line to log.
    std::string OnRefused(std::uint64_t shot, std::uint64_t output);
    // The output has stopped: it is done with every shot.
    void OnStopped(std::uint64_t output);
    // A record of the shot waits in the output's queue.
    void OnHanded(std::uint64_t shot, std::uint64_t output);
    // The output had stopped when a record of the shot came: unless an
    // earlier record of it waits there, it is done with the shot.
    void OnNotTaken(std::uint64_t shot, std::uint64_t output);
    // Whether the output refused a record of the shot.
    bool Refused(std::uint64_t shot, std::uint64_t output) const;

    // The shots done with since the last call, in order.
    std::vector<ShotReport> TakeComplete();

    bool HasShot() const { return m_lastSerial != 0; }
    // The latest shot as far as it is known now.
    ShotReport LastShot() const;
    const ShotCounts& Counts() const { return m_counts; }
    Tally TallyOf(std::uint64_t output) const;
    // The last device ball's shot number, 0 before any.
    std::int32_t LastShotId() const { return m_lastShotId; }
    // The id for a test shot: after every number given so far.
    std::int32_t NextTestShotId() const;
    // A device ball came less than the window ago and its club is still to
    // come.
    bool AwaitingClub(std::chrono::system_clock::time_point now,
                      std::chrono::milliseconds window) const;

private:
    // One output's part of one shot.
    struct Part {
        OutputRef output;
        bool handed = false;  // a record waits in its queue, or has
        bool taken = false;   // a record has reached its sender
        bool connectedBefore = false;
        std::uint64_t sent = 0, dropped = 0, accepted = 0, refused = 0;
        ShotReport::Missed missed = ShotReport::Missed::None;
        bool told = false;  // its line has been logged
        bool settled = false;
    };
    struct Shot {
        std::uint64_t serial = 0;
        ShotReport report;  // the records; deliveries filled in by Report
        std::vector<Part> parts;
        bool recordsComplete = false;
    };

    Shot& Begin(bool test, std::chrono::system_clock::time_point time,
                const std::vector<OutputRef>& outputs);
    // The shots are kept in the order of their serials, which follow each
    // other: found at once, however many wait behind an output that is slow.
    Shot* Find(std::uint64_t serial);
    const Shot* Find(std::uint64_t serial) const;
    // Done with at its output: told so, or the output has moved past it.
    bool Settled(const Shot& shot, const Part& part) const;
    static Part* PartOf(Shot& shot, std::uint64_t output);
    static ShotReport::Delivery DeliveryOf(const Part& part);
    static ShotReport Report(const Shot& shot);
    // A line for a shot an output does not get, once.
    static std::string Line(const Shot& shot, Part& part, const std::string& reason, bool to);
    // Gives out the shots at the front that are done with.
    void Advance();

    std::deque<Shot> m_shots;  // not given out yet, in order
    bool m_open = false;       // the last of m_shots still takes records
    std::vector<ShotReport> m_complete;
    std::uint64_t m_lastSerial = 0;
    ShotReport m_last;  // the latest shot once it is given out
    ShotCounts m_counts;
    std::map<std::uint64_t, Tally> m_tallies;
    // Per output: the first serial it has not moved past yet.
    std::map<std::uint64_t, std::uint64_t> m_passed;
    std::int32_t m_lastNumber = 0;  // the highest number given to the outputs
    std::int32_t m_lastShotId = 0;
    ClubInHand m_inHand;
};

}  // namespace sevrin

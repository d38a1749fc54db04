/*
 * Keeps the shots still in progress in a queue ordered by serial and works out, per output, what
 * became of each. Ball and club records open and complete a shot, results from the outputs settle
 * its parts, and nearly every event ends in Advance, which moves finished shots from the front of
 * the queue into the reports that TakeComplete hands out. At most one shot is open for a club, and
 * it is the last in the queue. Nothing here locks: MainProcess keeps its tracker among the members
 * under m_statusMutex.
 */
#include "core/ShotTracker.h"

#include <algorithm>
#include <limits>

namespace sevrin {

using Delivery = ShotReport::Delivery;
using Missed = ShotReport::Missed;
using What = OutputResult::What;

// Numbers rise even when the device counts from the start again or repeats an id: after 7, an id
// of 12 gives 12, while an id of 3 or 7 gives 8. At the largest int32 the number stays where it is
// instead of overflowing.
std::int32_t ShotTracker::NumberFor(std::int32_t shotId) {
    if (shotId > m_lastNumber) {
        m_lastNumber = shotId;
    } else if (m_lastNumber < std::numeric_limits<std::int32_t>::max()) {
        ++m_lastNumber;
    }
    return m_lastNumber;
}

// Only looks ahead, claiming nothing: the number is taken once the id goes through NumberFor,
// which returns it unchanged because it is above the last one.
std::int32_t ShotTracker::NextTestShotId() const {
    return m_lastNumber < std::numeric_limits<std::int32_t>::max() ? m_lastNumber + 1
                                                                   : m_lastNumber;
}

// Serials grow by one per shot and shots leave only from the front, so the queue holds an unbroken
// run of serials; Find depends on that. The outputs are copied into the shot, so a later change of
// outputs does not alter whom this shot was meant for.
ShotTracker::Shot& ShotTracker::Begin(bool test, std::chrono::system_clock::time_point time,
                                      const std::vector<OutputRef>& outputs) {
    Shot shot;
    shot.serial = ++m_lastSerial;
    shot.report.time = time;
    shot.report.test = test;
    shot.report.inHand = m_inHand;
    shot.report.shotNumber = m_lastNumber;  // a club alone carries the last number
    for (const OutputRef& output : outputs) shot.parts.push_back(Part{output});
    m_shots.push_back(std::move(shot));
    m_open = true;
    ++m_counts.received;
    return m_shots.back();
}

std::uint64_t ShotTracker::OnBall(const BallData& ball, std::int32_t shotNumber, bool test,
                                  std::chrono::system_clock::time_point time,
                                  const std::vector<OutputRef>& outputs) {
    // A new ball means the previous shot's club is no longer expected, so that shot is complete as
    // it stands.
    if (m_open) m_shots.back().recordsComplete = true;
    Shot& shot = Begin(test, time, outputs);
    shot.report.hasBall = true;
    shot.report.ball = ball;
    shot.report.shotNumber = shotNumber;
    if (!test) m_lastShotId = ball.shotId;
    const std::uint64_t serial = shot.serial;
    Advance();
    return serial;
}

std::uint64_t ShotTracker::OnClub(const ClubData& club, bool test,
                                  std::chrono::system_clock::time_point time,
                                  const std::vector<OutputRef>& outputs) {
    // A club joins the open shot only if both are test records or both are not. Otherwise the open
    // shot is closed without a club and this one gets a shot of its own, as does a second club
    // after the same ball.
    if (!m_open || m_shots.back().report.test != test) {
        if (m_open) m_shots.back().recordsComplete = true;
        Begin(test, time, outputs);
    }
    Shot& shot = m_shots.back();
    shot.report.hasClub = true;
    shot.report.club = club;
    shot.recordsComplete = true;
    m_open = false;
    // Copied before Advance, which may remove the shot at once, for instance when it has no
    // outputs to wait for.
    const std::uint64_t serial = shot.serial;
    Advance();
    return serial;
}

void ShotTracker::Close() {
    if (!m_open) return;
    m_shots.back().recordsComplete = true;
    m_open = false;
    Advance();
}

ShotTracker::Shot* ShotTracker::Find(std::uint64_t serial) {
    return const_cast<Shot*>(static_cast<const ShotTracker*>(this)->Find(serial));
}

// Finds a shot by its distance from the front: with serials 5 to 7 queued, 7 is at index 2 and 8
// gives null. The check against the front serial comes first because the unsigned subtraction
// would wrap for a shot already gone.
const ShotTracker::Shot* ShotTracker::Find(std::uint64_t serial) const {
    if (m_shots.empty() || serial < m_shots.front().serial) return nullptr;
    const std::uint64_t at = serial - m_shots.front().serial;
    return at < m_shots.size() ? &m_shots[static_cast<std::size_t>(at)] : nullptr;
}

// A part is settled by its own flag or because its output has reported on a later shot. The
// comparison is strict, since an output working on this very shot may have more to report.
bool ShotTracker::Settled(const Shot& shot, const Part& part) const {
    if (part.settled) return true;
    const auto passed = m_passed.find(part.output.id);
    return passed != m_passed.end() && shot.serial < passed->second;
}

ShotTracker::Part* ShotTracker::PartOf(Shot& shot, std::uint64_t output) {
    for (Part& part : shot.parts) {
        if (part.output.id == output) return &part;
    }
    return nullptr;
}

// At most one line per shot and output, whatever goes wrong afterwards; a repeat yields an empty
// string, which OnResult filters out.
std::string ShotTracker::Line(const Shot& shot, Part& part, const std::string& reason, bool to) {
    if (part.told) return {};
    part.told = true;
    const std::int32_t number =
        shot.report.hasBall ? shot.report.ball.shotId : shot.report.shotNumber;
    const std::string head = "Shot " + std::to_string(number) + " not delivered";
    return to ? head + " to " + part.output.name + ": " + reason
              : head + ": " + part.output.name + " " + reason;
}

std::vector<std::string> ShotTracker::OnResult(const OutputResult& result) {
    std::vector<std::string> lines;
    // The output has moved on past every shot before this one: what its
    // sender held of them has been told by now.
    if (result.what != What::Late) {
        std::uint64_t& passed = m_passed[result.output];
        // Never lowered, so a result arriving after OnStopped cannot undo the maximum set there.
        passed = std::max(passed, result.shot);
    }
    Shot* shot = Find(result.shot);
    Part* part = shot ? PartOf(*shot, result.output) : nullptr;
    if (part) {
        // The first result that is not late fixes whether the output counts as connected for this
        // shot; later ones do not change it.
        if (result.what != What::Late && !part->taken) {
            part->taken = true;
            part->connectedBefore = result.connectedBefore;
            if (!result.connectedBefore && part == &shot->parts.front()) ++m_counts.notConnected;
            // A club without its ball is not worth a line of its own.
            // Nothing is kept for a program that is away; the golfer should
            // at least learn where the shot went.
            if (!result.connectedBefore && shot->report.hasBall) {
                lines.push_back(Line(*shot, *part, "is not connected", false));
            }
        }
        part->sent += result.traffic.messagesSent;
        part->dropped += result.traffic.messagesDropped;
        part->accepted += result.traffic.messagesAccepted;
        part->refused += result.traffic.messagesRefused;
        // An output that was not connected has already been reported as such, so stopping counts
        // as a miss of its own only for one that was connected.
        const bool stoppedBusy =
            result.connectedBefore && (result.what == What::Stopped ||
                                       (result.stopping && result.traffic.messagesDropped > 0));
        if (result.what == What::Stopped) ++part->dropped;  // it never went out
        if (stoppedBusy && part->missed == Missed::None) {
            part->missed = Missed::Busy;
            lines.push_back(
                Line(*shot, *part, "stopped while " + part->output.name + " was busy", true));
        }
        // The club is the last record of a shot. After a ball alone the part stays unsettled until
        // the output reports on a later shot or stops.
        if (result.what == What::Club) part->settled = true;
    }
    Advance();
    lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
    return lines;
}

std::string ShotTracker::OnRefused(std::uint64_t serial, std::uint64_t output) {
    Shot* shot = Find(serial);
    Part* part = shot ? PartOf(*shot, output) : nullptr;
    if (!part) return {};
    part->missed = Missed::QueueFull;
    part->settled = true;
    // The line is built before Advance, which may remove the shot that both pointers lead into.
    const std::string line = Line(*shot, *part, "its queue is full", true);
    Advance();
    return line;
}

bool ShotTracker::Refused(std::uint64_t serial, std::uint64_t output) const {
    const Shot* shot = Find(serial);
    if (!shot) return false;
    for (const Part& part : shot->parts) {
        if (part.output.id == output) return part.missed == Missed::QueueFull;
    }
    return false;
}

void ShotTracker::OnStopped(std::uint64_t output) {
    // It gets nothing more: every shot is done with there.
    m_passed[output] = std::numeric_limits<std::uint64_t>::max();
    Advance();
}

void ShotTracker::OnHanded(std::uint64_t serial, std::uint64_t output) {
    Shot* shot = Find(serial);
    if (Part* part = shot ? PartOf(*shot, output) : nullptr) part->handed = true;
}

void ShotTracker::OnNotTaken(std::uint64_t serial, std::uint64_t output) {
    Shot* shot = Find(serial);
    Part* part = shot ? PartOf(*shot, output) : nullptr;
    // What waits there is told when the output has stopped.
    if (!part || part->handed) return;
    part->settled = true;
    Advance();
}

// The order decides: with 3 sent and 1 dropped the shot is NotSent, even if all 3 were accepted.
// Without drops or refusals, 3 sent and 2 accepted is Written, and 3 of 3 is Accepted.
Delivery ShotTracker::DeliveryOf(const Part& part) {
    // One dropped message spoils the shot, one refusal too; a sender that
    // waits for the club has sent nothing yet after the ball.
    if (part.missed == Missed::QueueFull || part.dropped > 0) return Delivery::NotSent;
    if (part.refused > 0) return Delivery::Refused;
    if (part.sent > 0) return part.accepted >= part.sent ? Delivery::Accepted : Delivery::Written;
    return Delivery::Pending;
}

ShotReport ShotTracker::Report(const Shot& shot) {
    ShotReport report = shot.report;
    for (const Part& part : shot.parts) {
        // Not away as far as anyone knows until the output has taken it.
        const bool connected = part.taken ? part.connectedBefore : true;
        report.outputs.push_back(ShotReport::Output{part.output.name, part.output.kind, connected,
                                                    DeliveryOf(part), part.missed});
    }
    if (!report.outputs.empty()) {
        report.simulator = report.outputs.front().kind;
        report.simulatorConnected = report.outputs.front().connected;
        report.delivery = report.outputs.front().delivery;
    }
    return report;
}

// Shots finish strictly in order: one unsettled shot at the front holds back those behind it, even
// if they are settled. A shot leaves once its records are complete and each part is settled.
void ShotTracker::Advance() {
    while (!m_shots.empty()) {
        const Shot& shot = m_shots.front();
        if (!shot.recordsComplete) return;
        if (!std::all_of(shot.parts.begin(), shot.parts.end(),
                         [&](const Part& part) { return Settled(shot, part); })) {
            return;
        }
        ShotReport report = Report(shot);
        if (!report.outputs.empty() &&
            (report.delivery == Delivery::Accepted || report.delivery == Delivery::Written)) {
            ++m_counts.delivered;
        }
        for (const ShotReport::Output& output : report.outputs) {
            // Report adds one output per part in the same order, so the position in the report is
            // also the index of the part that holds the id.
            const std::uint64_t id = shot.parts[&output - report.outputs.data()].output.id;
            Tally& tally = m_tallies[id];
            if (output.delivery == Delivery::Accepted || output.delivery == Delivery::Written) {
                ++tally.delivered;
            } else if (output.delivery != Delivery::Pending) {
                ++tally.notDelivered;
            }
            if (output.missed == Missed::QueueFull) ++tally.queueFull;
            tally.hasLast = true;
            tally.lastNumber = report.shotNumber;
            tally.lastDelivery = output.delivery;
        }
        // Only the newest shot is kept for LastShot, which builds its report from the queue until
        // then. The copy must come before the move below.
        if (shot.serial == m_lastSerial) m_last = report;
        m_complete.push_back(std::move(report));
        m_shots.pop_front();
    }
}

std::vector<ShotReport> ShotTracker::TakeComplete() {
    std::vector<ShotReport> complete;
    complete.swap(m_complete);
    return complete;
}

ShotReport ShotTracker::LastShot() const {
    if (const Shot* shot = Find(m_lastSerial)) return Report(*shot);
    return m_last;
}

ShotTracker::Tally ShotTracker::TallyOf(std::uint64_t output) const {
    const auto it = m_tallies.find(output);
    return it == m_tallies.end() ? Tally{} : it->second;
}

// True only for a device shot that has its ball, lacks its club and is younger than the window; at
// exactly the window's length the wait is over.
bool ShotTracker::AwaitingClub(std::chrono::system_clock::time_point now,
                               std::chrono::milliseconds window) const {
    if (!m_open) return false;
    const ShotReport& last = m_shots.back().report;
    return !last.test && last.hasBall && !last.hasClub && now - last.time < window;
}

}  // namespace sevrin

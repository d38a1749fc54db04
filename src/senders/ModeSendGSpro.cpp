/*
 * Turns ball, club, readiness and heartbeat records into JSON messages and sends them through
 * SendPaced, which runs the link's send inside the pacer and counts the outcome. A ball is held in
 * m_pairing until its club comes, a newer ball replaces it or its window ends, so SendClubData,
 * SendBallData or the window thread may be the one to send it. All three keep m_shotMutex through
 * the send, which keeps shots in order. Answers travel the other way: the link's receive loop
 * feeds m_replies, whose code handler tells the pacer.
 */
#include "senders/ModeSendGSpro.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace sevrin {
namespace {

using nlohmann::json;

json Header(int32_t shotNumber) {
    json j;
    j["DeviceID"] = "Dravix";
    j["Units"] = "Yards";
    j["ShotNumber"] = shotNumber;
    j["APIversion"] = "1";
    return j;
}

json Options(bool ball, bool club) {
    json j;
    j["ContainsBallData"] = ball;
    j["ContainsClubData"] = club;
    return j;
}

}  // namespace

ModeSendGSpro::ModeSendGSpro(ModeSendGSproOptions options)
    : m_options(std::move(options)),
      m_pacer(m_options.pacing),
      m_pairing(m_options.shotWindow) {
    // Set before the link starts, since its receive loop may feed m_replies at once.
    m_replies.SetCodeHandler([this](int code) { m_pacer.OnAnswer(code); });
    if (m_pairing.Holds()) m_windowThread = std::thread(&ModeSendGSpro::WindowLoop, this);
    m_link.Start(
        m_options.link, [this] { return Greeting(); },
        [this](const char* data, int length, bool newConnection) {
            if (m_replies.Feed(data, static_cast<std::size_t>(length), newConnection)) {
                m_link.NotifyChange();
            }
        });
}

SenderStatus ModeSendGSpro::Status() const {
    SenderStatus status = m_link.Status();
    status.gspro = m_replies.State();
    std::lock_guard<std::mutex> lock(m_countsMutex);
    status.messagesAccepted = m_counts.accepted + m_late.accepted;
    status.messagesRefused = m_counts.refused + m_late.refused;
    return status;
}

SenderTraffic ModeSendGSpro::Traffic() const {
    std::lock_guard<std::mutex> lock(m_countsMutex);
    return {m_link.IsConnected(), m_counts.sent, m_counts.dropped, m_counts.accepted,
            m_counts.refused};
}

SenderTraffic ModeSendGSpro::TakeLateBallTraffic() {
    std::lock_guard<std::mutex> lock(m_countsMutex);
    const SenderTraffic late{m_link.IsConnected(), m_late.sent, m_late.dropped, m_late.accepted,
                             m_late.refused};
    // Read and cleared under one lock, so each late ball is reported once.
    m_late = Counts{};
    return late;
}

// Calls that send shots hold m_shotMutex while they are in the pacer or the link. Both are stopped
// before the mutex is taken here, or Stop would have to sit out such a send.
void ModeSendGSpro::Stop() {
    m_pacer.Stop();
    m_link.Stop();
    {
        std::lock_guard<std::mutex> lock(m_shotMutex);
        // Set under the mutex, so WindowLoop cannot test it, miss the notify and then sleep.
        m_stopping = true;
    }
    m_windowChanged.notify_all();
}

ModeSendGSpro::~ModeSendGSpro() {
    Stop();
    if (m_windowThread.joinable()) m_windowThread.join();
    m_link.Close();
}

std::string ModeSendGSpro::Greeting() {
    // Runs before anything else can go out on the new connection.
    const int64_t ready = m_lastReady.load();
    // Tells a SendReady still waiting with this same update that the connection already has it.
    m_greetedReady.store(ready);
    m_pacer.OnConnection(ready >= 0);
    // A simulator that came back learns at once whether a ball is waiting.
    return ready >= 0 ? BuildReadyMessage((ready & 1) != 0) : std::string();
}

void ModeSendGSpro::SendPaced(MessagePacer::Kind kind, const std::string& message, bool late,
                              const TcpClient::StillWanted& stillWanted) {
    bool sent = false;
    // sent stays false if the pacer returns without running the send, and the message then counts
    // as dropped.
    const MessagePacer::Result result =
        m_pacer.Send(kind, [&] { return sent = m_link.Send(message, {}, stillWanted); });
    // Locked only after the send, so that Status and Traffic do not wait for a message in flight.
    std::lock_guard<std::mutex> lock(m_countsMutex);
    Counts& counts = late ? m_late : m_counts;
    ++(sent ? counts.sent : counts.dropped);
    if (result == MessagePacer::Result::Accepted) ++counts.accepted;
    if (result == MessagePacer::Result::Refused) ++counts.refused;
}

void ModeSendGSpro::SendHeartbeat() {
    SendPaced(MessagePacer::Kind::Status, BuildHeartbeatMessage(), false);
}

// The update number sits above the ready bit, so two updates with the same state still differ: a
// first update of true is 1 << 1 | 1 = 3, then false gives 4 and false again 6.
void ModeSendGSpro::SendReady(bool ready) {
    // Racing with a new connection, the greeting may read this update
    // before this send gets the wire: then it is not sent twice.
    const int64_t update = (++m_readyUpdates << 1) | (ready ? 1 : 0);
    // Stored before the send, so a connection opening in between greets with this state and the
    // check below skips the second copy; the link still counts a skipped one as sent.
    m_lastReady.store(update);
    SendPaced(MessagePacer::Kind::Status, BuildReadyMessage(ready), false,
              [this, update] { return m_greetedReady.load() != update; });
}

void ModeSendGSpro::SendBallData(BallData data) {
    std::lock_guard<std::mutex> lock(m_shotMutex);
    // Nothing waits for a simulator that is away: the ball is dropped now,
    // and counted so.
    if (!m_pairing.Holds() || !m_link.IsConnected()) {
        SendPaced(MessagePacer::Kind::Shot, BuildBallMessage(data), false);
        return;
    }
    // A ball still waiting when the next one comes never gets its club. It
    // is counted as the held ball's: it belongs to the shot still open, not
    // to the one this ball starts.
    const std::optional<BallData> alone = m_pairing.OnBall(data, m_options.pacing.clock->Now());
    if (alone) SendPaced(MessagePacer::Kind::Shot, BuildBallMessage(*alone), true);
    // Comes after the old ball's message, whose building sets the number back. If ball 7 waited
    // and ball 8 arrives, 7 goes out under its own number and status messages then carry 8.
    m_shotNumber.store(data.shotId);
    m_windowChanged.notify_all();
}

void ModeSendGSpro::SendClubData(ClubData data) {
    std::lock_guard<std::mutex> lock(m_shotMutex);
    std::optional<BallData> ball;
    if (m_pairing.Holds()) {
        // The window's thread may not have woken yet for a window just ended.
        const std::optional<BallData> alone = m_pairing.Expire(m_options.pacing.clock->Now());
        // Building this message puts the ball's number in m_shotNumber, which the club's own
        // message then takes. With a 300 ms window and a club 310 ms after the ball, the ball goes
        // first, OnClub finds none and the club follows alone.
        if (alone) SendPaced(MessagePacer::Kind::Shot, BuildBallMessage(*alone), false);
        ball = m_pairing.OnClub();
    }
    SendPaced(MessagePacer::Kind::Shot, ball ? BuildShotMessage(*ball, data) : BuildClubMessage(data),
              false);
}

void ModeSendGSpro::WindowLoop() {
    WaitClock& clock = *m_options.pacing.clock;
    std::unique_lock<std::mutex> lock(m_shotMutex);
    while (!m_stopping) {
        const std::optional<ShotPairing::Clock::time_point> deadline = m_pairing.Deadline();
        if (!deadline) {
            // The loop reads the deadline again after each wake-up, so a spurious one does no
            // harm.
            m_windowChanged.wait(lock);
            continue;
        }
        // A new ball or a club moves or ends the deadline; so does the stop.
        if (clock.WaitUntil(lock, m_windowChanged, *deadline,
                            [&] { return m_stopping || m_pairing.Deadline() != deadline; })) {
            continue;
        }
        const std::optional<BallData> alone = m_pairing.Expire(clock.Now());
        if (alone) SendPaced(MessagePacer::Kind::Shot, BuildBallMessage(*alone), true);
    }
}

// Divides as double and rounds to float once at the end: 100 m gives about 109.361 yards.
float ModeSendGSpro::MetersToYards(float x) {
    return static_cast<float>(static_cast<double>(x) / 0.9144);
}

std::string ModeSendGSpro::BuildReadyMessage(bool ready) {
    json j = Header(m_shotNumber.load());
    json options = Options(false, false);
    // Only this key follows the argument; the next is true even when no ball is there.
    options["LaunchMonitorBallDetected"] = ready;
    options["LaunchMonitorIsReady"] = true;
    j["ShotDataOptions"] = std::move(options);
    return j.dump();
}

std::string ModeSendGSpro::BuildHeartbeatMessage() {
    json j = Header(m_shotNumber.load());
    json options = Options(false, false);
    options["IsHeartBeat"] = true;
    // Receivers that read this key instead of the ball flag: the bridge sends
    // heartbeats and readiness only while the launch monitor talks to it.
    options["LaunchMonitorIsReady"] = true;
    j["ShotDataOptions"] = std::move(options);
    return j.dump();
}

std::string ModeSendGSpro::BuildBallMessage(BallData data) {
    // Kept for the club, readiness and heartbeat messages that follow, which take their number
    // from here.
    m_shotNumber.store(data.shotId);
    json j = Header(data.shotId);
    j["ShotDataOptions"] = Options(true, false);
    j["BallData"] = BallObject(data);
    return j.dump();
}

std::string ModeSendGSpro::BuildClubMessage(ClubData data) {
    json j = Header(m_shotNumber.load());
    j["ShotDataOptions"] = Options(false, true);
    j["ClubData"] = ClubObject(data);
    return j.dump();
}

std::string ModeSendGSpro::BuildShotMessage(const BallData& ball, const ClubData& club) {
    m_shotNumber.store(ball.shotId);
    json j = Header(ball.shotId);
    j["ShotDataOptions"] = Options(true, true);
    j["BallData"] = BallObject(ball);
    j["ClubData"] = ClubObject(club);
    return j.dump();
}

nlohmann::json ModeSendGSpro::BallObject(const BallData& data) const {
    json ball;
    ball["Speed"] = Wide(data.speed);
    ball["SpinAxis"] = Wide(SpinAxis(data.sideSpin, data.backSpin));
    ball["TotalSpin"] = Wide(data.totalSpin);
    ball["BackSpin"] = Wide(data.backSpin);
    ball["SideSpin"] = Wide(data.sideSpin);
    ball["HLA"] = Wide(data.azimuth);
    ball["VLA"] = Wide(data.launchAngle);
    ball["CarryDistance"] = Wide(MetersToYards(data.carry));
    return ball;
}

// NaN becomes 0 first, since nlohmann would write it as null and not as a number.
nlohmann::json ModeSendGSpro::ClubObject(const ClubData& data) {
    json club;
    club["Speed"] = Wide(KmhToMph(NanToZero(data.speed)));
    club["AngleOfAttack"] = Wide(NanToZero(data.attackAngle));
    // The face angle changes sign, so 2.5 goes out as -2.5; the path keeps its sign.
    club["FaceToTarget"] = Wide(NanToZero(-data.faceToTarget));
    club["Lie"] = Wide(NanToZero(data.lie));
    club["Loft"] = Wide(NanToZero(data.loft));
    club["Path"] = Wide(NanToZero(data.wavePath));
    club["SpeedAtImpact"] = 0.0;
    club["VerticalFaceImpact"] = 0.0;
    club["HorizontalFaceImpact"] = 0.0;
    club["ClosureRate"] = Wide(NanToZero(data.closeRate));
    return club;
}

void ModeSendGSpro::Send(std::string message) {
    SendPaced(MessagePacer::Kind::Status, message, false);
}

}  // namespace sevrin

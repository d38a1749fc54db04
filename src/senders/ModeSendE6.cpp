/*
 * Exchanges JSON objects with the simulator over a link that greets each connection with a
 * handshake. Received bytes pass through the splitter to HandleMessage, which answers challenges
 * and pings and closes the connection on request. A shot needs two calls in order: ball data
 * first, then club data, which also sends the trigger. The challenge flag ties the receiving side
 * to Status: a connection counts as authenticated once the reply has gone out.
 */
#include "senders/ModeSendE6.h"

#include <nlohmann/json.hpp>

#include "base/Log.h"
#include "base/LogText.h"
#include "platform/Sha256.h"

namespace sevrin {
namespace {

using nlohmann::json;

const char* const kParseError = "RecvMsg prase Json error ! ";

}  // namespace

ModeSendE6::ModeSendE6(ModeSendE6Options options) : m_options(std::move(options)) {
    // Both names can end up in one message, joined by "and"; the link is started in either case.
    std::string missing;
    if (m_options.developerId.empty()) missing = "e6.developerId";
    if (m_options.developerKey.empty())
        missing += (missing.empty() ? "" : " and ") + std::string("e6.developerKey");
    if (!missing.empty()) {
        Log::Err("E6 sender: " + missing +
                 " not set in the settings; the simulator will not accept the challenge reply");
    }
    m_link.Start(
        m_options.link,
        [this] {
            // Each connection asks anew.
            m_challengeAnswered.store(false);
            // Goes out before anything else on the connection.
            std::string handshake = json{{"Type", "Handshake"}}.dump();
            Log::Out("ModeSendE6 send " + handshake);
            return handshake;
        },
        [this](const char* data, int length, bool newConnection) {
            // The rest of an object cut off with the last connection never comes.
            if (newConnection) m_splitter.Reset();
            // Runs after any reset, so the first bytes of a new connection are never joined to an
            // old remainder.
            HandleChunk(data, length);
        });
}

void ModeSendE6::Stop() {
    m_link.Stop();
}

ModeSendE6::~ModeSendE6() {
    // The link's callbacks use the splitter, the flag and the virtual Send, so the link is closed
    // while this object is still whole.
    m_link.Close();
}

std::string ModeSendE6::BuildBallMessage(BallData data) {
    // Keys of this json type are sorted in the dump, so the order of the assignments does not show
    // on the wire.
    json ball;
    ball["BallSpeed"] = Wide(data.speed);
    ball["LaunchDirection"] = Wide(data.azimuth);
    ball["LaunchAngle"] = Wide(data.launchAngle);
    ball["BackSpin"] = Wide(data.backSpin);
    ball["SideSpin"] = Wide(data.sideSpin);
    ball["TotalSpin"] = Wide(data.totalSpin);
    // Derived from the two spins, not measured: side spin 500 with back spin 2500 gives atan(0.2),
    // about 11.3 degrees.
    ball["SpinAxis"] = Wide(SpinAxis(data.sideSpin, data.backSpin));
    json j;
    j["Type"] = "SetBallData";
    j["BallData"] = std::move(ball);
    return j.dump();
}

std::string ModeSendE6::BuildClubMessage(ClubData data) {
    json club;
    // NaN is replaced before the conversion, so a missing speed goes out as 0; 161 km/h goes out
    // as 100.
    club["ClubHeadSpeed"] = Wide(KmhToMph(NanToZero(data.speed)));
    club["ClubAngleFace"] = Wide(NanToZero(-data.faceToTarget));
    club["ClubAnglePath"] = Wide(NanToZero(data.faceToPath));
    // A constant, not a value taken from the club data.
    club["ClubHeadSpeedFPS"] = 0.0;
    json j;
    j["Type"] = "SetClubData";
    j["ClubData"] = std::move(club);
    return j.dump();
}

// Holds the caller for shotDelay, 5 ms by default, so that the trigger follows the club data it
// belongs to. Send returns no result, so the trigger is attempted even when the club message was
// dropped.
void ModeSendE6::SendClubData(ClubData data) {
    Send(BuildClubMessage(data));
    m_link.SleepFor(m_options.shotDelay);
    SendShotCommand();
}

void ModeSendE6::SendShotCommand() {
    Send(json{{"Type", "SendShot"}}.dump());
}

void ModeSendE6::Send(std::string message) {
    // A message to a simulator that is away is dropped (and counted) by the link.
    if (message.empty()) return;
    // The link sends each message whole and one at a time, so the three
    // threads that send here never interleave; the line is written in the
    // order the messages go out.
    m_link.Send(message, "ModeSendE6 send " + message);
}

void ModeSendE6::HandleChunk(const char* data, int length) {
    // TCP keeps no message boundaries: an object may arrive over several reads.
    for (JsonStreamSplitter::Piece& piece :
         m_splitter.Feed(data, static_cast<std::size_t>(length))) {
        // Pieces of any other kind, apart from the oversized ones below, are passed over without a
        // log line.
        if (piece.kind == JsonStreamSplitter::Piece::Kind::Object) {
            HandleMessage(piece.text);
        } else if (piece.kind == JsonStreamSplitter::Piece::Kind::Oversized) {
            Log::Err("RecvMsg dropped an object still open after " +
                     std::to_string(kMaxObjectBytes) + " bytes: " + QuotedLine(piece.text) + "...");
        }
    }
}

// Parsing errors, missing fields and fields of the wrong type all end in the one catch below, so a
// malformed message costs a log line and the receive loop goes on. A "SimCommand" without
// "SubType" takes that path, while an object without "Type" is ignored after its first log line.
void ModeSendE6::HandleMessage(const std::string& text) {
    Log::Out("recv str = " + SingleLine(text));
    try {
        const json message = json::parse(text);
        if (!message.is_object()) {
            Log::Out(kParseError);
            return;
        }
        if (!message.contains("Type")) return;
        const std::string type = message.at("Type").get<std::string>();
        if (type == "Handshake") {
            AnswerChallenge(message);
        } else if (type == "SimCommand") {
            if (message.at("SubType").get<std::string>() == "Ping")
                Send(json{{"Type", "Pong"}}.dump());
        } else if (type == "Disconnect") {
            m_link.Disconnect();
        }
    } catch (const json::exception&) {
        Log::Out(kParseError);
    }
}

void ModeSendE6::AnswerChallenge(const json& message) {
    // Throws when the field is absent or not a string; HandleMessage catches it, and no reply goes
    // out.
    const std::string challenge = message.at("Challenge").get<std::string>();
    json reply;
    reply["Developer"] = m_options.developerId;
    // The hash covers the challenge followed directly by the key, with no separator. Only the
    // digest is sent, never the key.
    reply["Hash"] = platform::Sha256Hex(challenge + m_options.developerKey);
    reply["Type"] = "Challenge";
    const std::string text = reply.dump();
    // Never logged: it carries the developer identifier.
    if (m_link.Send(text)) {
        // Set only after the link has taken the reply, and before the notification, so that a
        // handler that calls Status at once already sees Done.
        m_challengeAnswered.store(true);
        m_link.NotifyChange();
    }
}

SenderStatus ModeSendE6::Status() const {
    SenderStatus status = m_link.Status();
    // The flag is cleared when the next connection greets, not when the old one ends, so it counts
    // only together with the connected state.
    status.authentication = status.connected && m_challengeAnswered.load()
                                ? SenderStatus::Authentication::Done
                                : SenderStatus::Authentication::Waiting;
    return status;
}

std::vector<std::string> ModeSendE6::SplitJsonObjects(const std::string& chunk) {
    // A splitter of its own leaves the receive thread's unfinished object alone and carries
    // nothing between calls: {"a":1}{"b":2}{"c" returns the first two objects.
    JsonStreamSplitter splitter(kMaxObjectBytes, JsonStreamSplitter::Overflow::DropAtOnce);
    std::vector<std::string> objects;
    for (JsonStreamSplitter::Piece& piece : splitter.Feed(chunk)) {
        if (piece.kind == JsonStreamSplitter::Piece::Kind::Object)
            objects.push_back(std::move(piece.text));
    }
    return objects;
}

}  // namespace sevrin

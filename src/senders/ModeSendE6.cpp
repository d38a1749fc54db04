#include "senders/ModeSendE6.h"

#include <nlohmann/json.hpp>

#include "base/Log.h"
#include "platform/Sha256.h"

namespace sevrin {
namespace {

using nlohmann::json;

const char* const kParseError = "RecvMsg prase Json error ! ";

}  // namespace

ModeSendE6::ModeSendE6(ModeSendE6Options options) : m_options(std::move(options)) {
    std::string missing;
    if (m_options.developerId.empty()) missing = "e6.developerId";
    if (m_options.developerKey.empty())
        missing += (missing.empty() ? "" : " and ") + std::string("e6.developerKey");
    if (!missing.empty()) {
        Log::Err("E6 sender: " + missing +
                 " not set in the settings; the simulator will not accept the challenge reply");
    }
    m_link.Start(
        {m_options.host, m_options.port, m_options.reconnectPeriod, m_options.idleSleep,
         m_options.sendStallTimeout},
        [] {
            // Goes out before anything else on the connection.
            std::string handshake = json{{"Type", "Handshake"}}.dump();
            Log::Out("ModeSendE6 send " + handshake);
            return handshake;
        },
        [this](const char* data, int length) { HandleChunk(data, length); });
}

void ModeSendE6::Stop() {
    m_link.Stop();
}

ModeSendE6::~ModeSendE6() {
    m_link.Close();
}

std::string ModeSendE6::BuildBallMessage(BallData data) {
    json ball;
    ball["BallSpeed"] = Wide(data.speed);
    ball["LaunchDirection"] = Wide(data.azimuth);
    ball["LaunchAngle"] = Wide(data.launchAngle);
    ball["BackSpin"] = Wide(data.backSpin);
    ball["SideSpin"] = Wide(data.sideSpin);
    ball["TotalSpin"] = Wide(data.totalSpin);
    ball["SpinAxis"] = Wide(SpinAxis(data.sideSpin, data.backSpin));
    json j;
    j["Type"] = "SetBallData";
    j["BallData"] = std::move(ball);
    return j.dump();
}

std::string ModeSendE6::BuildClubMessage(ClubData data) {
    json club;
    club["ClubHeadSpeed"] = Wide(KmhToMph(NanToZero(data.speed)));
    club["ClubAngleFace"] = Wide(NanToZero(-data.faceToTarget));
    club["ClubAnglePath"] = Wide(NanToZero(data.faceToPath));
    club["ClubHeadSpeedFPS"] = 0.0;
    json j;
    j["Type"] = "SetClubData";
    j["ClubData"] = std::move(club);
    return j.dump();
}

void ModeSendE6::SendClubData(ClubData data) {
    Send(BuildClubMessage(data));
    m_link.SleepFor(m_options.shotDelay);
    SendShotCommand();
}

void ModeSendE6::SendShotCommand() {
    Send(json{{"Type", "SendShot"}}.dump());
}

void ModeSendE6::Send(std::string message) {
    if (!m_link.IsConnected() || message.empty()) return;
    // The link sends each message whole and one at a time, so the three
    // threads that send here never interleave; the line is written in the
    // order the messages go out.
    m_link.Send(message, "ModeSendE6 send " + message);
}

void ModeSendE6::HandleChunk(const char* data, int length) {
    // Each chunk is cut on its own; nothing carries over.
    for (const std::string& text :
         SplitJsonObjects(std::string(data, static_cast<std::size_t>(length)))) {
        HandleMessage(text);
    }
}

void ModeSendE6::HandleMessage(const std::string& text) {
    Log::Out("recv str = " + text);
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
    const std::string challenge = message.at("Challenge").get<std::string>();
    json reply;
    reply["Developer"] = m_options.developerId;
    reply["Hash"] = platform::Sha256Hex(challenge + m_options.developerKey);
    reply["Type"] = "Challenge";
    const std::string text = reply.dump();
    // Never logged: it carries the developer identifier.
    m_link.Send(text);
}

std::vector<std::string> ModeSendE6::SplitJsonObjects(const std::string& chunk) {
    enum class Mode { Outside, InObject, InString };
    std::vector<std::string> objects;
    Mode mode = Mode::Outside;
    int depth = 0;
    char quote = '"';
    bool havePrevious = false;  // "none" after a consumed backslash pair
    char previous = '\0';
    std::string collected;
    for (const char c : chunk) {
        const bool escaped = havePrevious && previous == '\\';
        bool pairConsumed = false;
        switch (mode) {
            case Mode::Outside:
                if (c == '{') {
                    collected.assign(1, c);
                    depth = 1;
                    mode = Mode::InObject;
                }
                break;
            case Mode::InObject:
                collected += c;
                if (c == '{' && !escaped) {
                    ++depth;
                } else if (c == '}' && !escaped) {
                    --depth;
                }
                if (depth == 0) {
                    objects.push_back(std::move(collected));
                    collected.clear();
                    mode = Mode::Outside;
                }
                if ((c == '"' || c == '\'') && !escaped) {
                    quote = c;
                    mode = Mode::InString;
                }
                break;
            case Mode::InString:
                collected += c;
                if (c == '\\' && escaped) pairConsumed = true;
                if (c == quote && !escaped) mode = Mode::InObject;
                break;
        }
        if (pairConsumed) {
            havePrevious = false;
        } else {
            havePrevious = true;
            previous = c;
        }
    }
    return objects;
}

}  // namespace sevrin

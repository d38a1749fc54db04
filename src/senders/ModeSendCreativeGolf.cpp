/*
 * Builds compact JSON for authentication, readiness, ball and club data, XORs each text with a
 * repeating key, encodes it as Base64 and gives it to the link as one line. The constructor
 * settles the key before it starts the link, because the greeting callback needs it for the AUTH
 * line. Later messages run from a builder through Send and Line to the link. Authentication is not
 * confirmed by a reply: the status derives it from the connection alone.
 */
#include "senders/ModeSendCreativeGolf.h"

#include <nlohmann/json.hpp>

#include "base/Log.h"

namespace sevrin {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

const char* const kProtocol = "CLIENT";

}  // namespace

ModeSendCreativeGolf::ModeSendCreativeGolf(ModeSendCreativeGolfOptions options)
    : m_options(std::move(options)) {
    // Missing settings are gathered into one log line and do not keep the link from starting.
    std::string missing;
    if (m_options.appKey.empty()) missing = "creativeGolf.appKey";
    if (m_options.connectorKey.size() == kConnectorKeySize) {
        m_connectorKey = m_options.connectorKey;
    } else {
        // Scramble takes its index modulo 64 without looking at the key's length, so the member
        // must hold exactly that many bytes whatever the settings contain.
        m_connectorKey.assign(kConnectorKeySize, '\0');
        missing += (missing.empty() ? "" : " and ") + std::string("creativeGolf.connectorKey");
    }
    if (!missing.empty()) {
        Log::Err("Creative Golf sender: " + missing +
                 " not set in the settings; the simulator will not accept what it sends");
    }
    // Every connection starts with AUTH, before any other message; nothing
    // the server says is used.
    m_link.Start(m_options.link, [this] {
        Log::Out("conneted to CGI server");
        // The greeting is returned to the link rather than passed to Send, so it has to be
        // scrambled and given its line ending here.
        return Line(BuildAuthMessage());
    });
}

void ModeSendCreativeGolf::Stop() {
    m_link.Stop();
}

ModeSendCreativeGolf::~ModeSendCreativeGolf() {
    // The greeting callback uses this object's options and key, so the link is closed before they
    // are destroyed.
    m_link.Close();
}

float ModeSendCreativeGolf::MphToMs(float x) {
    // Goes by way of km/h: 100 mph is 161 km/h, or about 44.72 m/s.
    return static_cast<float>(static_cast<double>(x) * 1.61 / 3.6);
}

float ModeSendCreativeGolf::KmhToMs(float x) {
    return static_cast<float>(static_cast<double>(x) / 3.6);
}

std::string ModeSendCreativeGolf::BuildAuthMessage() const {
    ordered_json auth;
    auth["AppKey"] = m_options.appKey;
    auth["SensorName"] = "Dravix";
    // ordered_json keeps the order of insertion, so "protocol" comes out ahead of "AUTH". The
    // plain json type used for ball and club data sorts its keys instead, which puts "BALLDATA"
    // ahead of "protocol".
    ordered_json j;
    j["protocol"] = kProtocol;
    j["AUTH"] = std::move(auth);
    return j.dump();
}

std::string ModeSendCreativeGolf::BuildReadyMessage(bool ready) {
    ordered_json status;
    status["BallState"] = ready;
    ordered_json j;
    j["protocol"] = kProtocol;
    j["STATUS"] = std::move(status);
    std::string text = j.dump();
    Log::Out("msg = " + text);
    return text;
}

std::string ModeSendCreativeGolf::BuildBallMessage(BallData data) {
    json ball;
    ball["BallSpeedMs"] = Wide(MphToMs(data.speed));
    ball["AzimuthAngle"] = Wide(data.azimuth);
    ball["LaunchAngle"] = Wide(data.launchAngle);
    // Spins go out as whole numbers, cut toward zero: 2750.9 becomes 2750.
    ball["Backspin"] = ToInt32(data.backSpin);
    ball["Sidespin"] = ToInt32(data.sideSpin);
    json j;
    j["protocol"] = kProtocol;
    j["BALLDATA"] = std::move(ball);
    return j.dump();
}

std::string ModeSendCreativeGolf::BuildClubMessage(ClubData data) {
    json club;
    // Club speed is converted from km/h, whereas the ball speed above is converted from mph. NaN
    // is replaced first, so a value that was not measured goes out as 0.
    club["ClubSpeedMs"] = Wide(KmhToMs(NanToZero(data.speed)));
    // The simulator gets the face angle with its sign reversed: 2.5 goes out as -2.5. Negating NaN
    // leaves it NaN, so the replacement still works.
    club["ClubFace"] = Wide(NanToZero(-data.faceToTarget));
    club["ClubPath"] = Wide(NanToZero(data.wavePath));
    club["AttackAngle"] = Wide(NanToZero(data.attackAngle));
    club["DynamicLoft"] = Wide(NanToZero(data.loft));
    json j;
    j["protocol"] = kProtocol;
    j["DELAYED_CLUBDATA"] = std::move(club);
    return j.dump();
}

std::string ModeSendCreativeGolf::Scramble(const std::string& text) const {
    std::string bytes = text;
    // The key starts again at its first byte for each message, so a line can be decoded without
    // the ones before it. Within a message byte 64 meets key byte 0 again.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] =
            static_cast<char>(static_cast<unsigned char>(bytes[i]) ^
                              static_cast<unsigned char>(m_connectorKey[i % kConnectorKeySize]));
    }
    // XOR can yield any byte, including CR or LF. Base64 keeps those out of the text, so that only
    // the ending added by Line closes the line.
    return Base64(bytes);
}

std::string ModeSendCreativeGolf::Base64(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each group of three bytes, a partial group included: 4 bytes reserve (4
    // + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The unsigned casts keep bytes above 127 from turning into negative values and so into
        // bad table indexes. As an example, "Man" (77, 97, 110) gives the indexes 19, 22, 5 and
        // 46, which is "TWFu".
        const unsigned a = static_cast<unsigned char>(bytes[i]);
        const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
        const unsigned c = static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[a >> 2];
        out += kAlphabet[((a & 0x03) << 4) | (b >> 4)];
        out += kAlphabet[((b & 0x0f) << 2) | (c >> 6)];
        out += kAlphabet[c & 0x3f];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        const unsigned a = static_cast<unsigned char>(bytes[i]);
        // One byte left over gives two characters and "==", so "M" becomes "TQ=="; two bytes give
        // three characters and a single "=".
        const unsigned b = rest == 2 ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
        out += kAlphabet[a >> 2];
        out += kAlphabet[((a & 0x03) << 4) | (b >> 4)];
        out += rest == 2 ? kAlphabet[(b & 0x0f) << 2] : '=';
        out += '=';
    }
    return out;
}

std::string ModeSendCreativeGolf::Line(const std::string& message) const {
    return Scramble(message) + "\r\n";
}

// Heartbeats arrive here empty, as this class has no builder for them. Without the check Line
// would turn them into a bare CR LF on the wire.
void ModeSendCreativeGolf::Send(std::string message) {
    // A message to a simulator that is away is dropped (and counted) by the link.
    if (message.empty()) return;
    m_link.Send(Line(message));
}

SenderStatus ModeSendCreativeGolf::Status() const {
    // Works on one snapshot, so the authentication value agrees with the connected flag returned
    // beside it.
    SenderStatus status = m_link.Status();
    // An open connection has had its AUTH line: the link closes one whose
    // greeting did not go out.
    status.authentication = status.connected ? SenderStatus::Authentication::Done
                                             : SenderStatus::Authentication::Waiting;
    return status;
}

}  // namespace sevrin

/*
 * Sends one JSON message per club record, joined with the latest ball. SendBallData stores the
 * ball and sends nothing; SendClubData reads it back with LastBall, builds the text, logs it and
 * passes it to the link. A ball is not used up, so a second club goes out with the same ball and
 * shot number again.
 */
#include "senders/ModeSendProTee.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/Log.h"

namespace sevrin {
namespace {

using nlohmann::ordered_json;

}  // namespace

ModeSendProTee::ModeSendProTee(ModeSendProTeeOptions options) : m_options(std::move(options)) {
    // What ProTee sends back is drained and dropped.
    m_link.Start(m_options.link);
}

SenderStatus ModeSendProTee::Status() const {
    return m_link.Status();
}

void ModeSendProTee::Stop() {
    m_link.Stop();
}

ModeSendProTee::~ModeSendProTee() {
    m_link.Close();
}

void ModeSendProTee::SendBallData(BallData data) {
    // The pairing has a zero window, so OnBall returns no ball to send here.
    m_pairing.OnBall(data, ShotPairing::Clock::now());
}

void ModeSendProTee::SendClubData(ClubData data) {
    const std::string message = BuildShotMessage(m_pairing.LastBall(), data);
    Log::Out("sendMsg = " + message);
    Send(message);
}

// The first snprintf only measures. 2.5 gives "2.500000", length 8, so the buffer is 9 with the
// terminating zero, which the resize cuts off again.
std::string ModeSendProTee::FormatFixed(float value) {
    const double wide = static_cast<double>(value);
    const int length = std::snprintf(nullptr, 0, "%f", wide);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%f", wide);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string ModeSendProTee::BuildShotMessage(const BallData& ball, const ClubData& club) const {
    const std::string counter = std::to_string(ball.shotId);
    // ordered_json writes keys in the order they are assigned, so moving these lines changes the
    // message.
    ordered_json info;
    info["device"] = "EXT";
    info["units"] = "MPH";
    ordered_json data;
    data["counter"] = counter;
    data["shotnumber"] = counter;
    data["clubspeed"] = FormatFixed(KmhToMph(NanToZero(club.speed)));
    data["clubface"] = FormatFixed(NanToZero(-club.faceToTarget));
    data["clubpath"] = FormatFixed(NanToZero(club.wavePath));
    data["sweetspot"] = "0";
    data["ballspeed"] = FormatFixed(NanToZero(ball.speed));
    data["ballpath"] = FormatFixed(NanToZero(ball.azimuth));
    data["launchangle"] = FormatFixed(NanToZero(ball.launchAngle));
    data["backspin"] = std::to_string(ToInt32(NanToZero(ball.backSpin)));
    data["sidespin"] = std::to_string(ToInt32(NanToZero(ball.sideSpin)));
    data["drag"] = "1.0";
    ordered_json j;
    j["protocol"] = "PROTEE";
    j["info"] = std::move(info);
    j["data"] = std::move(data);
    return j.dump();
}

void ModeSendProTee::Send(std::string message) {
    m_link.Send(message);
}

}  // namespace sevrin

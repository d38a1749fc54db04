#include "senders/ModeSendGSpro.h"

#include <nlohmann/json.hpp>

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

ModeSendGSpro::ModeSendGSpro(ModeSendGSproOptions options) : m_options(std::move(options)) {
    m_link.Start(m_options.link, {}, [this](const char* data, int length, bool newConnection) {
        if (m_replies.Feed(data, static_cast<std::size_t>(length), newConnection)) {
            m_link.NotifyChange();
        }
    });
}

SenderStatus ModeSendGSpro::Status() const {
    SenderStatus status = m_link.Status();
    status.gspro = m_replies.State();
    return status;
}

void ModeSendGSpro::Stop() {
    m_link.Stop();
}

ModeSendGSpro::~ModeSendGSpro() {
    m_link.Close();
}

float ModeSendGSpro::MetersToYards(float x) {
    return static_cast<float>(static_cast<double>(x) / 0.9144);
}

std::string ModeSendGSpro::BuildReadyMessage(bool ready) {
    json j = Header(m_shotNumber);
    json options = Options(false, false);
    options["LaunchMonitorBallDetected"] = ready;
    j["ShotDataOptions"] = std::move(options);
    return j.dump();
}

std::string ModeSendGSpro::BuildHeartbeatMessage() {
    json j = Header(m_shotNumber);
    json options = Options(false, false);
    options["IsHeartBeat"] = true;
    j["ShotDataOptions"] = std::move(options);
    return j.dump();
}

std::string ModeSendGSpro::BuildBallMessage(BallData data) {
    m_shotNumber = data.shotId;
    json j = Header(m_shotNumber);
    j["ShotDataOptions"] = Options(true, false);
    json ball;
    ball["Speed"] = Wide(data.speed);
    ball["SpinAxis"] = Wide(SpinAxis(data.sideSpin, data.backSpin));
    ball["TotalSpin"] = Wide(data.totalSpin);
    ball["BackSpin"] = Wide(data.backSpin);
    ball["SideSpin"] = Wide(data.sideSpin);
    ball["HLA"] = Wide(data.azimuth);
    ball["VLA"] = Wide(data.launchAngle);
    ball["CarryDistance"] = Wide(MetersToYards(data.carry));
    j["BallData"] = std::move(ball);
    return j.dump();
}

std::string ModeSendGSpro::BuildClubMessage(ClubData data) {
    json j = Header(m_shotNumber);
    j["ShotDataOptions"] = Options(false, true);
    json club;
    club["Speed"] = Wide(KmhToMph(NanToZero(data.speed)));
    club["AngleOfAttack"] = Wide(NanToZero(data.attackAngle));
    club["FaceToTarget"] = Wide(NanToZero(-data.faceToTarget));
    club["Lie"] = Wide(NanToZero(data.lie));
    club["Loft"] = Wide(NanToZero(data.loft));
    club["Path"] = Wide(NanToZero(data.wavePath));
    club["SpeedAtImpact"] = 0.0;
    club["VerticalFaceImpact"] = 0.0;
    club["HorizontalFaceImpact"] = 0.0;
    club["ClosureRate"] = Wide(NanToZero(data.closeRate));
    j["ClubData"] = std::move(club);
    return j.dump();
}

void ModeSendGSpro::Send(std::string message) {
    m_link.Send(message);
}

}  // namespace sevrin

#include "shell/StatusTexts.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/LogText.h"
#include "config/SenderKind.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

constexpr double kPi = 3.14159265358979323846;
const char* const kDegreeSign = "\u00b0";

// One decimal; a value that rounds to zero is shown without its sign.
std::string OneDecimal(double value) {
    if (std::fabs(value) < 0.05) value = 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

std::string Handshake(SenderKind kind, const SenderStatus& sender) {
    if (!sender.connected) return {};
    using Authentication = SenderStatus::Authentication;
    if (kind == kSenderE6) {
        if (sender.authentication == Authentication::Done) return "challenge answered";
        if (sender.authentication == Authentication::Waiting) return "waiting for challenge";
    } else if (kind == kSenderCreativeGolf) {
        if (sender.authentication == Authentication::Done) return "AUTH sent";
        if (sender.authentication == Authentication::Waiting) return "AUTH not sent yet";
    }
    return {};
}

std::vector<std::string> GSproDetail(const SenderStatus& sender) {
    if (!sender.gspro) return {};
    const GSproState& gspro = *sender.gspro;
    std::vector<std::string> parts;
    if (!gspro.handed.empty()) parts.push_back("player " + gspro.handed);
    if (!gspro.club.empty()) parts.push_back("club " + gspro.club);
    if (gspro.lastErrorCode != 0) {
        std::string error = "last error " + std::to_string(gspro.lastErrorCode);
        if (!gspro.lastError.empty()) error += ": " + gspro.lastError;
        parts.push_back(error);
    }
    return parts;
}

std::string SimulatorDetail(const BridgeStatus& status) {
    const SenderStatus& sender = status.sender;
    std::vector<std::string> parts{sender.address};
    if (!sender.connected && sender.lastConnectError != 0) {
        parts.push_back(platform::SocketErrorText(sender.lastConnectError) + " (error " +
                        std::to_string(sender.lastConnectError) + ")");
    }
    parts.push_back(Handshake(status.simulator, sender));
    for (std::string& part : GSproDetail(sender)) parts.push_back(std::move(part));
    return Joined(parts);
}

std::string NotDelivered(const ShotReport& shot, const SenderStatus& sender) {
    const std::string simulator = SenderKindDisplayName(shot.simulator);
    if (!shot.simulatorConnected) {
        return "This shot did not reach " + simulator + ": it was not connected";
    }
    switch (shot.delivery) {
        case ShotReport::Delivery::NotSent:
            return "This shot did not reach " + simulator + ": sending it failed";
        case ShotReport::Delivery::Refused: {
            const std::string reason = sender.gspro ? sender.gspro->lastError : std::string();
            return simulator + " refused this shot" +
                   (reason.empty() ? std::string() : ": " + SingleLine(reason));
        }
        case ShotReport::Delivery::Written:
            // Only GSPro answers shots; from the others no answer is the rule.
            if (shot.simulator == kSenderGSpro) {
                return "This shot was sent, but " + simulator + " did not confirm it";
            }
            return {};
        case ShotReport::Delivery::Pending:
        case ShotReport::Delivery::Accepted:
            return {};
    }
    return {};
}

}  // namespace

std::string StatusTexts::Mph(double mph) {
    return OneDecimal(mph) + " mph";
}

std::string StatusTexts::Degrees(double degrees) {
    return OneDecimal(degrees) + kDegreeSign;
}

std::string StatusTexts::Direction(double azimuth) {
    const std::string text = OneDecimal(std::fabs(azimuth)) + kDegreeSign;
    if (std::fabs(azimuth) < 0.05) return text;
    return text + (azimuth < 0 ? " L" : " R");
}

std::string StatusTexts::Rpm(double rpm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f rpm", std::fabs(rpm) < 0.5 ? 0.0 : rpm);
    return text;
}

double StatusTexts::SpinAxis(double sideSpin, double backSpin) {
    // A ball without back spin spins about an axis lying on its side.
    if (backSpin == 0.0) return sideSpin == 0.0 ? 0.0 : (sideSpin > 0 ? 90.0 : -90.0);
    return std::atan(sideSpin / backSpin) * 180.0 / kPi;
}

StatusTexts StatusTexts::From(const BridgeStatus& status) {
    StatusTexts texts;
    texts.simulator = SenderKindDisplayName(status.simulator);
    texts.simulatorState = status.sender.connected ? kConnected : kNotConnected;
    texts.simulatorDetail = SimulatorDetail(status);
    texts.testShotEnabled = status.sender.connected;
    texts.deviceNetwork = status.deviceNetwork.Describe();
    texts.deviceNetworkNeedsRight =
        status.deviceNetwork.state == DeviceNetworkStatus::State::NeedsRight;

    texts.shotCaption = !status.hasShot        ? kNoShot
                        : status.lastShot.test ? kLastTestShot
                                               : kLastShot;
    const ShotReport& shot = status.lastShot;
    const bool ball = status.hasShot && shot.hasBall;
    texts.ballSpeed = ball ? Mph(shot.ball.speed) : kNoValue;
    texts.launchAngle = ball ? Degrees(shot.ball.launchAngle) : kNoValue;
    texts.direction = ball ? Direction(shot.ball.azimuth) : kNoValue;
    texts.totalSpin = ball ? Rpm(shot.ball.totalSpin) : kNoValue;
    texts.spinAxis = ball ? Degrees(SpinAxis(shot.ball.sideSpin, shot.ball.backSpin)) : kNoValue;
    texts.clubSpeed = status.hasShot && shot.hasClub ? Mph(shot.club.speed / kKmhPerMph) : kNoValue;
    if (status.hasShot) texts.notDelivered = NotDelivered(shot, status.sender);
    return texts;
}

}  // namespace sevrin

/*
 * Turns one BridgeStatus into the finished strings a window shows, and keeps nothing from one
 * status to the next. From fills the simulator row, then a row for each output, the device network
 * and the last-shot panel. The helpers in the unnamed namespace put together the link details and
 * the sentences on a shot that did not arrive; the public ones format single values. An empty
 * string means there is nothing to say, and the joining code leaves it out.
 */
#include "shell/StatusTexts.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/LogText.h"
#include "config/SenderKind.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

constexpr double kMetresPerYard = 0.9144;

constexpr double kPi = 3.14159265358979323846;
const char* const kDegreeSign = "\u00b0";

// One decimal; a value that rounds to zero is shown without its sign.
std::string OneDecimal(double value) {
    // Without this, -0.04 would print as "-0.0".
    if (std::fabs(value) < 0.05) value = 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Empty parts are skipped, so a caller may push a piece that has nothing to say: "a", "" and "b"
// give "a, b".
std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

// Only two kinds of simulator have a handshake to report. For the others, and while the link is
// down, the text is empty and Joined drops it.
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
    if (!gspro.handed.empty()) parts.push_back("player " + StatusTexts::Short(gspro.handed));
    if (!gspro.club.empty()) parts.push_back("club " + StatusTexts::Short(gspro.club));
    // Code 0 means there is no error to show; the error's text is added only when there is one.
    if (gspro.lastErrorCode != 0) {
        std::string error = "last error " + std::to_string(gspro.lastErrorCode);
        if (!gspro.lastError.empty()) error += ": " + gspro.lastError;
        parts.push_back(error);
    }
    return parts;
}

std::string SimulatorDetail(SenderKind kind, const SenderStatus& sender) {
    std::vector<std::string> parts{sender.address};
    // Shown only while the link is down, so that an old error code does not stand beside a working
    // link.
    if (!sender.connected && sender.lastConnectError != 0) {
        parts.push_back(platform::SocketErrorText(sender.lastConnectError) + " (error " +
                        std::to_string(sender.lastConnectError) + ")");
    }
    parts.push_back(Handshake(kind, sender));
    for (std::string& part : GSproDetail(sender)) parts.push_back(std::move(part));
    return Joined(parts);
}

// What became of the shot at one output, in a sentence; empty when it got
// there (or nothing is known yet).
std::string NotDelivered(const std::string& name, SenderKind kind, bool connected,
                         ShotReport::Delivery delivery, ShotReport::Missed missed,
                         const SenderStatus* sender) {
    // The order of the tests picks the sentence: a recorded reason for the miss comes first, then
    // the missing connection, and the delivery state last. A shot dropped on a full queue is
    // therefore told as such even when the output was not connected.
    if (missed == ShotReport::Missed::QueueFull) {
        return "This shot did not reach " + name + ": its queue was full";
    }
    if (missed == ShotReport::Missed::Busy) {
        return "This shot did not reach " + name + ": it was stopped while busy";
    }
    if (!connected) return "This shot did not reach " + name + ": it was not connected";
    switch (delivery) {
        case ShotReport::Delivery::NotSent:
            return "This shot did not reach " + name + ": sending it failed";
        case ShotReport::Delivery::Refused: {
            // The reason comes from the sender's current state, not from the shot. sender may be
            // null, and the sentence then goes without a reason.
            const std::string reason =
                sender && sender->gspro ? sender->gspro->lastError : std::string();
            return name + " refused this shot" +
                   (reason.empty() ? std::string() : ": " + SingleLine(reason));
        }
        case ShotReport::Delivery::Written:
            // Only GSPro answers shots; from the others no answer is the rule.
            if (kind == kSenderGSpro) {
                return "This shot was sent, but " + name + " did not confirm it";
            }
            return {};
        case ShotReport::Delivery::Pending:
        case ShotReport::Delivery::Accepted:
            return {};
    }
    return {};
}

// Words the result of the last shot. A report without outputs is judged by its own simulator
// fields and the top-level sender; otherwise each output is judged by itself, and those that
// missed the shot get one line each, in the order of the report.
std::string NotDelivered(const BridgeStatus& status) {
    const ShotReport& shot = status.lastShot;
    if (shot.outputs.empty()) {
        return NotDelivered(SenderKindDisplayName(shot.simulator), shot.simulator,
                            shot.simulatorConnected, shot.delivery, ShotReport::Missed::None,
                            &status.sender);
    }
    std::vector<std::string> lines;
    for (const ShotReport::Output& output : shot.outputs) {
        // The output's replies, while it still runs under that name.
        const SenderStatus* sender = nullptr;
        // The name is the only tie between the shot's outputs and the running ones. Without a
        // match sender stays null, which the call below accepts.
        for (const OutputStatus& row : status.outputs) {
            if (row.name == output.name) sender = &row.sender;
        }
        std::string line = NotDelivered(output.name, output.kind, output.connected, output.delivery,
                                        output.missed, sender);
        if (!line.empty()) lines.push_back(std::move(line));
    }
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace

std::string StatusTexts::Mph(double mph) {
    return OneDecimal(mph) + " mph";
}

std::string StatusTexts::Short(const std::string& text) {
    if (text.size() <= kShortBytes) return text;
    // The text is longer than kShortBytes here, so text[cut] exists. With a two-byte character at
    // bytes 23 and 24, text[24] is a continuation byte, cut steps back to 23 and the whole
    // character is left out. The ellipsis comes on top of the limit.
    std::size_t cut = kShortBytes;
    // Never inside a character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "\u2026";
}

// 182.88 m divided by 0.9144 gives "200.0 yd".
std::string StatusTexts::Yards(double metres) {
    return OneDecimal(metres / kMetresPerYard) + " yd";
}

std::string StatusTexts::Degrees(double degrees) {
    return OneDecimal(degrees) + kDegreeSign;
}

std::string StatusTexts::Direction(double azimuth) {
    const std::string text = OneDecimal(std::fabs(azimuth)) + kDegreeSign;
    // A value that prints as 0.0 has no side, so it gets no letter; -0.5 gives 0.5 degrees and "
    // L".
    if (std::fabs(azimuth) < 0.05) return text;
    return text + (azimuth < 0 ? " L" : " R");
}

std::string StatusTexts::Rpm(double rpm) {
    char text[32];
    // A rate below 0.5 either way is set to zero first, as -0.3 would otherwise print as "-0 rpm".
    std::snprintf(text, sizeof text, "%.0f rpm", std::fabs(rpm) < 0.5 ? 0.0 : rpm);
    return text;
}

double StatusTexts::SpinAxis(double sideSpin, double backSpin) {
    // A ball without back spin spins about an axis lying on its side.
    if (backSpin == 0.0) return sideSpin == 0.0 ? 0.0 : (sideSpin > 0 ? 90.0 : -90.0);
    // Side spin -440 with back spin 7000 gives atan(-0.0629), about -3.6 degrees.
    return std::atan(sideSpin / backSpin) * 180.0 / kPi;
}

// The full form reads "last shot 12: accepted; 11 delivered, 1 not (1 with its queue full); 2
// waiting". An output with shots in its queue but none finished shows the waiting part alone.
std::string StatusTexts::OutputShots(const OutputStatus& output) {
    if (!output.hasLastShot && output.queued == 0) return {};
    std::vector<std::string> parts;
    if (output.hasLastShot) {
        parts.push_back("last shot " + std::to_string(output.lastShotNumber) + ": " +
                        ShotReport::DeliveryName(output.lastDelivery));
        std::string counts = std::to_string(output.delivered) + " delivered";
        if (output.notDelivered > 0) {
            counts += ", " + std::to_string(output.notDelivered) + " not";
            if (output.queueFull > 0) {
                counts += " (" + std::to_string(output.queueFull) + " with its queue full)";
            }
        }
        parts.push_back(counts);
    }
    if (output.queued > 0) parts.push_back(std::to_string(output.queued) + " waiting");
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

StatusTexts StatusTexts::From(const BridgeStatus& status) {
    StatusTexts texts;
    texts.simulator = SenderKindDisplayName(status.simulator);
    texts.simulatorState = status.sender.connected ? kConnected : kNotConnected;
    texts.simulatorDetail = SimulatorDetail(status.simulator, status.sender);
    // The simulator's own link sets this first, which also covers a status without outputs; in the
    // loop below one connected output is enough to turn it on, and none turns it off.
    texts.testShotEnabled = status.sender.connected;
    for (std::size_t i = 0; i < status.outputs.size(); ++i) {
        const OutputStatus& output = status.outputs[i];
        OutputRow row;
        row.name = output.name;
        row.state = output.sender.connected ? kConnected : kNotConnected;
        row.detail = SimulatorDetail(output.kind, output.sender);
        const std::string kindName = SenderKindDisplayName(output.kind);
        // The first row's choice shows the simulator; a name says it only
        // when it is the simulator's own.
        if (output.name != kindName) {
            // An output named "Coach PC" that drives GSPro begins with "Coach PC" in the first row
            // and with "GSPro" in a later one.
            row.detail = Joined({i == 0 ? output.name : kindName, row.detail});
        }
        row.shots = OutputShots(output);
        if (output.sender.connected) texts.testShotEnabled = true;
        texts.outputs.push_back(std::move(row));
    }
    // Front ends can count on at least one row. Without outputs it is made from the simulator's
    // texts; with them the simulator's detail is taken from the first row, so that the two agree.
    if (texts.outputs.empty()) {
        texts.outputs.push_back({texts.simulator, texts.simulatorState, texts.simulatorDetail, {}});
    } else {
        texts.simulatorDetail = texts.outputs.front().detail;
    }
    texts.deviceNetwork = status.deviceNetwork.Describe();
    texts.deviceNetworkNeedsRight =
        status.deviceNetwork.state == DeviceNetworkStatus::State::NeedsRight;

    texts.shotCaption = !status.hasShot        ? kNoShot
                        : status.lastShot.test ? kLastTestShot
                                               : kLastShot;
    const ShotReport& shot = status.lastShot;
    // Both flags are needed: lastShot means something only once hasShot is set, and a shot may
    // come without ball data.
    const bool ball = status.hasShot && shot.hasBall;
    texts.ballSpeed = ball ? Mph(shot.ball.speed) : kNoValue;
    texts.launchAngle = ball ? Degrees(shot.ball.launchAngle) : kNoValue;
    texts.direction = ball ? Direction(shot.ball.azimuth) : kNoValue;
    texts.totalSpin = ball ? Rpm(shot.ball.totalSpin) : kNoValue;
    texts.spinAxis = ball ? Degrees(SpinAxis(shot.ball.sideSpin, shot.ball.backSpin)) : kNoValue;
    // The club's speed is held in km/h, unlike the ball's, which is printed as it is: 110 / 1.61
    // gives "68.3 mph".
    texts.clubSpeed = status.hasShot && shot.hasClub ? Mph(shot.club.speed / kKmhPerMph) : kNoValue;
    // No carry is 0 from the device, as on the bus.
    texts.carry = ball && shot.ball.carry > 0 ? Yards(shot.ball.carry) : kNoValue;
    texts.club = status.hasShot && !shot.inHand.club.empty() ? Short(shot.inHand.club) : kNoValue;
    if (status.hasShot) texts.notDelivered = NotDelivered(status);
    return texts;
}

}  // namespace sevrin

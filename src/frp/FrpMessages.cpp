#include "frp/FrpMessages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "config/SenderKind.h"
#include "platform/SecureRandom.h"

namespace sevrin {
namespace {

using Json = nlohmann::ordered_json;

// The codec turned the device's km/h into mph with this divisor; the inverse
// gives the device's own number back.
constexpr double kKmhPerMph = static_cast<double>(1.61f);
constexpr double kPi = 3.14159265358979323846;

Json Envelope(const char* kind, const std::string& actorId) {
    Json message;
    message["kind"] = kind;
    message["from"] = actorId;
    return message;
}

Json KeyOf(const FrpMessages::ShotKey& key) {
    return Json{{"shot_id", key.shotId}, {"shot_number", key.shotNumber}};
}

// The device's records cannot tell a value the device did not send from 0
// (an unset field holds 0). For a magnitude (a speed, the total spin, the
// carry) 0 means nothing was measured: it is left out. A signed value's 0 is
// the middle of its range (a straight shot's direction, a square face): it
// is sent. NaN and the infinities are never sent.
bool Finite(float value) {
    return std::isfinite(value);
}
bool Given(float value) {
    return Finite(value) && value != 0.0f;
}
bool Positive(float value) {
    return Given(value) && value > 0.0f;
}

// A value held as a float goes out with the precision the device gives (two
// decimals), not as the float's binary expansion; -0 goes out as 0.
double Rounded(double value, int decimals = 2) {
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    return rounded == 0.0 ? 0.0 : rounded;
}

std::int64_t Rpm(double value) {
    return static_cast<std::int64_t>(std::llround(value));
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

// The device gives total, back and side spin. The total and the axis the
// components imply are sent, with the components translated from them, so
// that the two pairs always agree. A measured spin (a total, or a backspin)
// makes a side spin of 0 a reading: a straight shot, axis 0. Without both
// components only what was given goes out: no axis is made up.
void AddSpin(const BallData& ball, Json& launch) {
    const bool hasTotal = Positive(ball.totalSpin);
    if (Given(ball.backSpin) && Finite(ball.sideSpin)) {
        const double back = ball.backSpin;
        const double side = ball.sideSpin;
        const double total = hasTotal ? double{ball.totalSpin} : std::hypot(back, side);
        const double axis = std::atan2(side, back);
        launch["backspin_rpm"] = Rpm(total * std::cos(axis));
        launch["sidespin_rpm"] = Rpm(total * std::sin(axis));
        launch["total_spin_rpm"] = Rpm(total);
        launch["spin_axis"] = Rounded(axis * 180.0 / kPi);
        return;
    }
    if (Given(ball.backSpin)) launch["backspin_rpm"] = Rpm(ball.backSpin);
    if (Given(ball.sideSpin)) launch["sidespin_rpm"] = Rpm(ball.sideSpin);
    if (hasTotal) launch["total_spin_rpm"] = Rpm(ball.totalSpin);
}

}  // namespace

std::string FrpMessages::Tagged(double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f", Rounded(value));
    std::string number = text;
    while (!number.empty() && number.back() == '0') number.pop_back();
    if (!number.empty() && number.back() == '.') number.pop_back();
    if (number == "-0") number = "0";
    return number + unit;
}

std::string FrpMessages::NewUuid() {
    std::string bytes = platform::SecureRandomBytes(16);
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3f) | 0x80);
    const std::string hex = Hex(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

std::string FrpMessages::NewActorId() {
    return Hex(platform::SecureRandomBytes(8));
}

std::string FrpMessages::Actor(const std::string& actorId, const BridgeStatus& status,
                               bool session) {
    const DeviceInfo& info = status.device.info;
    Json message = Envelope("bus.actor", actorId);
    message["name"] = info.deviceName.empty() ? kDefaultName : info.deviceName;
    message["frp"] = kVersion;
    message["heartbeat"] = kHeartbeatSeconds;
    message["roles"] = session ? Json::array({"launch_monitor", "session"})
                               : Json::array({"launch_monitor"});
    const bool armed = status.device.state == DeviceStatus::State::Connected && status.device.ready;
    message["blockers"] = armed ? Json::array() : Json::array({"not_armed"});

    Json device;
    if (!info.deviceType.empty()) device["model"] = info.deviceType;
    if (!info.softVersion.empty()) device["firmware"] = info.softVersion;
    device["source"] = "measured";
    // The device sends its charge as text; anything but a whole 0-100 is left out.
    int battery = -1;
    char rest = 0;
    if (std::sscanf(info.deviceBattery.c_str(), "%d%c", &battery, &rest) == 1 && battery >= 0 &&
        battery <= 100) {
        device["battery_pct"] = battery;
    }
    message["device"] = device;

    Json telemetry;
    telemetry["simulator"] = SenderKindDisplayName(status.simulator);
    telemetry["simulator_link"] = status.sender.connected ? "connected" : "not connected";
    if (!status.sender.address.empty()) telemetry["simulator_address"] = status.sender.address;
    // Every program the shots go to, the first being the simulator above.
    if (!status.outputs.empty()) {
        Json outputs = Json::array();
        for (const OutputStatus& output : status.outputs) {
            Json entry;
            entry["name"] = output.name;
            entry["simulator"] = SenderKindDisplayName(output.kind);
            entry["link"] = output.sender.connected ? "connected" : "not connected";
            if (!output.sender.address.empty()) entry["address"] = output.sender.address;
            outputs.push_back(std::move(entry));
        }
        telemetry["outputs"] = std::move(outputs);
    }
    message["telemetry"] = telemetry;
    return message.dump();
}

bool FrpMessages::SameActor(const BridgeStatus& a, const BridgeStatus& b) {
    const DeviceInfo& x = a.device.info;
    const DeviceInfo& y = b.device.info;
    return a.device.state == b.device.state && a.device.ready == b.device.ready &&
           x.deviceName == y.deviceName && x.deviceType == y.deviceType &&
           x.softVersion == y.softVersion && x.deviceBattery == y.deviceBattery &&
           a.simulator == b.simulator && a.sender.connected == b.sender.connected &&
           a.sender.address == b.sender.address &&
           std::equal(a.outputs.begin(), a.outputs.end(), b.outputs.begin(), b.outputs.end(),
                      [](const OutputStatus& x, const OutputStatus& y) {
                          return x.name == y.name && x.kind == y.kind &&
                                 x.sender.connected == y.sender.connected &&
                                 x.sender.address == y.sender.address;
                      });
}

std::string FrpMessages::ActorRemoved(const std::string& actorId) {
    Json message = Envelope("bus.actor", actorId);
    message["removed"] = true;
    return message.dump();
}

std::string FrpMessages::Turn(const std::string& actorId, const ClubInHand& turn) {
    Json message = Envelope("golfer.turn", actorId);
    message["golfer"] = nullptr;
    message["club"] = turn.club.empty() ? Json(nullptr) : Json(turn.club);
    message["handedness"] = turn.handed == "lh" ? "lh" : "rh";
    message["mode"] = ModeOf(turn);
    return message.dump();
}

const char* FrpMessages::ModeOf(const ClubInHand& turn) {
    return turn.club == "PT" ? "putting" : "full";
}

std::string FrpMessages::TurnRemoved(const std::string& actorId) {
    Json message = Envelope("golfer.turn", actorId);
    message["removed"] = true;
    return message.dump();
}

std::string FrpMessages::Reply(const std::string& actorId, const std::string& to,
                               const std::string& command, const std::string& ref,
                               const std::string& error, const std::string& text) {
    Json message = Envelope("bus.reply", actorId);
    message["to"] = to;
    message["command"] = command;
    message["ref"] = ref;
    message["ok"] = error.empty();
    if (!error.empty()) message["error"] = error;
    if (!text.empty()) message["message"] = text;
    return message.dump();
}

std::string FrpMessages::Sync(const std::string& actorId) {
    return Envelope("bus.sync", actorId).dump();
}

std::int64_t FrpMessages::ShotNumber(const ShotReport& shot) {
    return shot.shotNumber;
}

std::vector<std::string> FrpMessages::ShotBegun(const std::string& actorId, const ShotKey& key,
                                                const ShotReport& shot, const DeviceInfo& device) {
    std::vector<std::string> messages;
    Json trigger = Envelope("shot.trigger", actorId);
    trigger["key"] = KeyOf(key);
    trigger["timestamp"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                               shot.time.time_since_epoch())
                               .count();
    messages.push_back(trigger.dump());
    if (!shot.hasBall) return messages;

    // A ball record without its speed holds no reading: the device sends the
    // speed first, and a record it could not read stops there.
    const BallData& ball = shot.ball;
    if (!Positive(ball.speed)) return messages;
    Json launch;
    launch["launch_speed"] = Tagged(double{ball.speed} * kKmhPerMph, "kph");
    if (Finite(ball.azimuth)) launch["launch_azimuth"] = Rounded(ball.azimuth);
    if (Given(ball.launchAngle)) launch["launch_elevation"] = Rounded(ball.launchAngle);
    AddSpin(ball, launch);
    Json message = Envelope("shot.launch", actorId);
    message["key"] = KeyOf(key);
    message["launch"] = launch;
    messages.push_back(message.dump());

    // The device computes the carry itself from what it measured.
    if (Positive(ball.carry)) {
        Json flight;
        flight["basis"] = "modeled";
        if (!device.deviceType.empty()) flight["model"] = device.deviceType + " (on the device)";
        flight["carry_distance"] = Tagged(ball.carry, "m");
        Json result = Envelope("shot.flight", actorId);
        result["key"] = KeyOf(key);
        result["flight"] = flight;
        messages.push_back(result.dump());
    }
    return messages;
}

std::vector<std::string> FrpMessages::ShotEnded(const std::string& actorId, const ShotKey& key,
                                                const ShotReport& shot) {
    std::vector<std::string> messages;
    // The club record's smash comes before its speed; a record without a
    // speed holds no reading worth sending.
    const ClubData& club = shot.club;
    if (shot.hasClub && Positive(club.speed)) {
        Json fields;
        fields["club_speed"] = Tagged(club.speed, "kph");
        if (Finite(club.wavePath)) fields["path"] = Rounded(club.wavePath);
        if (Finite(club.attackAngle)) fields["attack_angle"] = Rounded(club.attackAngle);
        // The device's face angle is positive to the left of the target, as
        // every simulator's sender reads it; the bus counts right as positive.
        if (Finite(club.faceToTarget)) fields["face_angle"] = Rounded(-double{club.faceToTarget});
        if (Positive(club.loft)) fields["dynamic_loft"] = Rounded(club.loft);
        if (Positive(club.smash)) fields["smash_factor"] = Rounded(club.smash);
        Json message = Envelope("shot.club", actorId);
        message["key"] = KeyOf(key);
        message["club"] = fields;
        messages.push_back(message.dump());

        Json where;
        if (Finite(club.hitLocX)) where["lateral"] = Tagged(club.hitLocX, "mm");
        if (Finite(club.hitLocY)) where["vertical"] = Tagged(club.hitLocY, "mm");
        if (!where.empty()) {
            Json impact = Envelope("shot.impact", actorId);
            impact["key"] = KeyOf(key);
            impact["impact"] = where;
            messages.push_back(impact.dump());
        }
    }
    Json finished = Envelope("shot.finished", actorId);
    finished["key"] = KeyOf(key);
    messages.push_back(finished.dump());
    return messages;
}

std::vector<std::string> FrpMessages::Alerts(const std::string& actorId, const ShotReport& shot,
                                             const std::vector<std::string>& errors) {
    std::vector<ShotReport::Output> outputs = shot.outputs;
    // A shot told without its outputs went to the simulator alone.
    if (outputs.empty()) {
        ShotReport::Output only;
        only.name = SenderKindDisplayName(shot.simulator);
        only.kind = shot.simulator;
        only.connected = shot.simulatorConnected;
        only.delivery = shot.delivery;
        outputs.push_back(only);
    }
    const std::string number = "Shot " + std::to_string(ShotNumber(shot));
    std::vector<std::string> alerts;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const ShotReport::Output& output = outputs[i];
        const std::string error = i < errors.size() ? errors[i] : std::string();
        std::string text;
        if (output.delivery == ShotReport::Delivery::Refused) {
            text = number + " was refused by " + output.name + (error.empty() ? "" : ": " + error);
        } else if (output.delivery != ShotReport::Delivery::NotSent) {
            continue;
        } else if (output.missed == ShotReport::Missed::QueueFull) {
            text = number + " not delivered to " + output.name + ": its queue is full";
        } else if (output.missed == ShotReport::Missed::Busy) {
            text = number + " not delivered to " + output.name + ": stopped while " + output.name +
                   " was busy";
        } else if (!output.connected) {
            text = number + " not delivered: " + output.name + " is not connected";
        } else {
            text = number + " not delivered: sending it to " + output.name + " failed";
        }
        Json message = Envelope("bus.alert", actorId);
        message["severity"] = "warn";
        message["message"] = text;
        alerts.push_back(message.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    return alerts;
}

}  // namespace sevrin

/*
 * Turns the JSON text of device messages into structs and builds the discovery request. Each
 * struct has a list of key and setter pairs, which DecodeRoot runs over the object under "Data".
 * The helpers report bad input by throwing ParseFailure; DecodeData catches it, logs the body and
 * lets the caller return what was filled in so far. A body is either parsed anew by each call that
 * takes text, or parsed once by Read, whose Message then serves the decoders.
 */
#include "device_link/DeviceProtocol.h"

#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "base/Log.h"
#include "base/LogText.h"

namespace sevrin {
namespace {

using nlohmann::json;

// Thrown inside this file only: the first failure ends a parse.
struct ParseFailure {};

void ReportParseError(const std::string& body) {
    Log::Out("json parse error ! -< " + SingleLine(body));
}

// Turns the library's exceptions into ParseFailure, the one type the callers catch.
json ParseStrict(const std::string& body) {
    try {
        return json::parse(body);  // strict: no comments, nothing after the document
    } catch (const json::exception&) {
        throw ParseFailure{};
    }
}

// Nothing is converted: a bare JSON number such as 5 fails where "5" passes. The reference points
// into the value, so it lasts only as long as the parsed tree.
const std::string& AsString(const json& value) {
    if (!value.is_string()) throw ParseFailure{};
    return value.get_ref<const std::string&>();
}

// std::stoi / std::stof semantics: leading blanks and a sign accepted, trailing
// text ignored, no number or out of range is a failure.
int32_t ToInt(const json& value) {
    try {
        // "12abc" gives 12, while "" and "99999999999" throw invalid_argument and out_of_range,
        // both of which are logic_errors. The ParseFailure from AsString is not one and passes
        // straight through the catch.
        return std::stoi(AsString(value), nullptr, 10);
    } catch (const std::logic_error&) {
        throw ParseFailure{};
    }
}

// As std::stof reads them, "nan" and "inf" are numbers too, so a result need not be finite.
float ToFloat(const json& value) {
    try {
        return std::stof(AsString(value));
    } catch (const std::logic_error&) {
        throw ParseFailure{};
    }
}

using Field = std::pair<const char*, std::function<void(const json&)>>;

// Reads "Data" of the parsed body and hands each listed key that is present
// to its setter, in the listed order. Fields set before a failure keep their
// values.
void DecodeRoot(const json& root, std::initializer_list<Field> fields) {
    // A body of just null counts as empty and leaves the defaults without a log line, while an
    // array or a bare number is a failure.
    if (!root.is_null() && !root.is_object()) throw ParseFailure{};
    if (root.is_null()) return;
    auto data = root.find("Data");
    // A missing "Data", or one that is not an object, is no failure either: the struct keeps its
    // defaults and nothing is logged.
    if (data == root.end() || !data->is_object()) return;
    for (const Field& field : fields) {
        auto value = data->find(field.first);
        if (value != data->end()) field.second(*value);
    }
}

void DecodeData(const std::string& body, std::initializer_list<Field> fields) {
    try {
        DecodeRoot(ParseStrict(body), fields);
    } catch (const ParseFailure&) {
        ReportParseError(body);
    }
}

// The same on a body read before; one that did not parse fails as it did.
void DecodeData(const json* root, const std::string& body, std::initializer_list<Field> fields) {
    try {
        // A null root is what Read leaves behind for text that did not parse. Throwing here sends
        // it down the common path, so the body is logged again for each decoder tried.
        if (!root) throw ParseFailure{};
        DecodeRoot(*root, fields);
    } catch (const ParseFailure&) {
        ReportParseError(body);
    }
}

}  // namespace

DeviceProtocol::Message::Message() = default;
DeviceProtocol::Message::~Message() = default;
// A move takes the tree and the pointer to the body along; the body itself remains the caller's
// string.
DeviceProtocol::Message::Message(Message&&) noexcept = default;
DeviceProtocol::Message& DeviceProtocol::Message::operator=(Message&&) noexcept = default;

// The Message keeps a pointer to the body, not a copy, so the string must outlive it and stay in
// place until the last decoder has run; a temporary must not be passed.
DeviceProtocol::Message DeviceProtocol::Read(const std::string& body) const {
    Message message;
    message.m_body = &body;
    try {
        auto root = std::make_unique<json>(ParseStrict(body));
        if (root->is_object()) {
            auto type = root->find("Type");
            if (type != root->end() && type->is_string()) {
                message.m_type = type->get<std::string>();
                message.m_root = std::move(root);
                return message;
            }
        }
        // Valid JSON without a string "Type" is logged below and leaves the type unset, but its
        // tree is kept, so the decoders can still read its "Data".
        message.m_root = std::move(root);
    } catch (const ParseFailure&) {
    }
    ReportParseError(body);
    return message;
}

std::string DeviceProtocol::BuildDiscoveryRequest() const {
    json request;
    request["Type"] = "GetDevLiveEth";
    // The result is 0024{"Type":"GetDevLiveEth"}, as the compact dump is 24 bytes long.
    return AddLengthPrefix(request.dump());
}

std::string DeviceProtocol::AddLengthPrefix(const std::string& json) {
    std::string digits = std::to_string(static_cast<int>(json.size()));
    // The check keeps the unsigned subtraction from wrapping. Four digits are a minimum: 10000
    // bytes give the five-digit prefix 10000.
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return digits + json;
}

std::string DeviceProtocol::GetMessageType(const std::string& body) const {
    try {
        json root = ParseStrict(body);
        if (root.is_object()) {
            auto type = root.find("Type");
            if (type != root.end() && type->is_string()) return type->get<std::string>();
        }
    } catch (const ParseFailure&) {
    }
    ReportParseError(body);
    return std::string();
}

DeviceInfo DeviceProtocol::ParseDeviceInfo(const std::string& body) const {
    DeviceInfo info;
    // The first bad field ends the decoding: with a "Port" of "abc", the fields listed before it
    // are kept and those from "Port" on stay at their defaults.
    DecodeData(body,
               {
                   {"DeviceType", [&](const json& v) { info.deviceType = AsString(v); }},
                   {"DeviceName", [&](const json& v) { info.deviceName = AsString(v); }},
                   {"SN", [&](const json& v) { info.sn = AsString(v); }},
                   {"DeviceVersion", [&](const json& v) { info.deviceVersion = AsString(v); }},
                   {"SoftVersion", [&](const json& v) { info.softVersion = AsString(v); }},
                   {"IP", [&](const json& v) { info.ip = AsString(v); }},
                   {"Port", [&](const json& v) { info.port = ToInt(v); }},
                   {"ServerType", [&](const json& v) { info.serverType = AsString(v); }},
                   {"SystemStatus", [&](const json& v) { info.systemStatus = AsString(v); }},
                   {"DeviceBattery", [&](const json& v) { info.deviceBattery = AsString(v); }},
                   {"ProtocolVerison", [&](const json& v) { info.protocolVersion = AsString(v); }},
               });
    return info;
}

namespace {

// Each decoder's fields, handed to whichever reading of the body is used.
using Apply = std::function<void(std::initializer_list<Field>)>;

// The setters refer to the local struct and the list lasts only for the call, so apply must run
// them before it returns and must not store them.
LcdStateInfo LcdFields(const Apply& apply) {
    LcdStateInfo info;
    apply({
        {"flags", [&](const json& v) { info.flags = ToInt(v); }},
        {"nums", [&](const json& v) { info.nums = ToInt(v); }},
        {"placement",
         [&](const json& v) {
             if (!v.is_array()) throw ParseFailure{};
             // Checks every element before any is stored, so a non-string fails the message even
             // when the count is wrong.
             for (const json& element : v) AsString(element);
             // Any count but three leaves placement as it was, without a failure, and later fields
             // would still be read.
             if (v.size() != 3) return;
             // ["1","2","x"] stores 1 and 2, then fails on the third.
             for (std::size_t i = 0; i < 3; ++i) info.placement[i] = ToInt(v[i]);
         }},
    });
    return info;
}

// A "Speed_kph" of "161" becomes about 100 mph; the other values are stored in the unit they
// arrive in.
BallData BallFields(const Apply& apply) {
    BallData ball;
    apply({
        {"ShotID", [&](const json& v) { ball.shotId = ToInt(v); }},
        // km/h to mph in single precision, with the float nearest 1.61.
        {"Speed_kph", [&](const json& v) { ball.speed = ToFloat(v) / 1.61f; }},
        {"Azimuth_deg", [&](const json& v) { ball.azimuth = ToFloat(v); }},
        {"Launch_deg", [&](const json& v) { ball.launchAngle = ToFloat(v); }},
        {"TotalSpin_rpm", [&](const json& v) { ball.totalSpin = ToFloat(v); }},
        {"BackSpin_rpm", [&](const json& v) { ball.backSpin = ToFloat(v); }},
        {"SideSpin_rpm", [&](const json& v) { ball.sideSpin = ToFloat(v); }},
        {"FlightCarry_meters", [&](const json& v) { ball.carry = ToFloat(v); }},
    });
    return ball;
}

// Values are stored as sent, "Speed_kph" included, so club.speed is not in the unit of ball.speed.
ClubData ClubFields(const Apply& apply) {
    ClubData club;
    apply({
        {"Smash", [&](const json& v) { club.smash = ToFloat(v); }},
        {"Speed_kph", [&](const json& v) { club.speed = ToFloat(v); }},
        {"FaceToTarget", [&](const json& v) { club.faceToTarget = ToFloat(v); }},
        {"FaceToPath", [&](const json& v) { club.faceToPath = ToFloat(v); }},
        {"WavePath", [&](const json& v) { club.wavePath = ToFloat(v); }},
        {"AttackAngle", [&](const json& v) { club.attackAngle = ToFloat(v); }},
        {"Lie", [&](const json& v) { club.lie = ToFloat(v); }},
        {"Loft", [&](const json& v) { club.loft = ToFloat(v); }},
        {"CloseRate", [&](const json& v) { club.closeRate = ToFloat(v); }},
        {"hitLocX_mm", [&](const json& v) { club.hitLocX = ToFloat(v); }},
        {"hitLocY_mm", [&](const json& v) { club.hitLocY = ToFloat(v); }},
    });
    return club;
}

}  // namespace

LcdStateInfo DeviceProtocol::ParseLcdState(const std::string& body) const {
    return LcdFields([&](std::initializer_list<Field> fields) { DecodeData(body, fields); });
}

BallData DeviceProtocol::ParseBallData(const std::string& body) const {
    return BallFields([&](std::initializer_list<Field> fields) { DecodeData(body, fields); });
}

ClubData DeviceProtocol::ParseClubData(const std::string& body) const {
    return ClubFields([&](std::initializer_list<Field> fields) { DecodeData(body, fields); });
}

// The message must come from Read, since m_body is dereferenced even when the tree is there.
LcdStateInfo DeviceProtocol::ParseLcdState(const Message& message) const {
    return LcdFields([&](std::initializer_list<Field> fields) {
        DecodeData(message.m_root.get(), *message.m_body, fields);
    });
}

// Decoding leaves the tree unchanged, so one Message can be decoded repeatedly, and as more than
// one kind of data.
BallData DeviceProtocol::ParseBallData(const Message& message) const {
    return BallFields([&](std::initializer_list<Field> fields) {
        DecodeData(message.m_root.get(), *message.m_body, fields);
    });
}

ClubData DeviceProtocol::ParseClubData(const Message& message) const {
    return ClubFields([&](std::initializer_list<Field> fields) {
        DecodeData(message.m_root.get(), *message.m_body, fields);
    });
}

}  // namespace sevrin

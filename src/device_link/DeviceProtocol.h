#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "records/BallData.h"
#include "records/ClubData.h"
#include "records/DeviceInfo.h"
#include "records/LcdStateInfo.h"

namespace sevrin {

// Stateless codec of the launch monitor's messages: a four-character prefix
// and one JSON object with "Type" and "Data". The decoders take the body (the
// prefix already removed), never throw, and return what they could fill.
class DeviceProtocol {
public:
    // One body read once: its type, and the document that the decoders below
    // take without reading the text again (the device link's thread reads
    // every message, and a shot's two twice otherwise).
    class Message {
    public:
        Message();
        ~Message();
        Message(Message&&) noexcept;
        Message& operator=(Message&&) noexcept;
        // Empty when the body is no JSON object with a string "Type".
        const std::string& Type() const { return m_type; }

    private:
        friend class DeviceProtocol;
        std::string m_type;
        const std::string* m_body = nullptr;  // for a decoder's parse-error line
        std::unique_ptr<nlohmann::json> m_root;
    };

    std::string BuildDiscoveryRequest() const;
    static std::string AddLengthPrefix(const std::string& json);

    std::string GetMessageType(const std::string& body) const;
    // GetMessageType's rules and its line; the body must outlive the message.
    Message Read(const std::string& body) const;
    LcdStateInfo ParseLcdState(const Message& message) const;
    BallData ParseBallData(const Message& message) const;
    ClubData ParseClubData(const Message& message) const;
    DeviceInfo ParseDeviceInfo(const std::string& body) const;
    LcdStateInfo ParseLcdState(const std::string& body) const;
    BallData ParseBallData(const std::string& body) const;
    ClubData ParseClubData(const std::string& body) const;
};

}  // namespace sevrin

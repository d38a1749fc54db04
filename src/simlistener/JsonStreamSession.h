#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/JsonStreamSplitter.h"
#include "simlistener/SimSession.h"

namespace sevrin {

// GSPro and ProTee: JSON objects back to back with nothing between them. Each
// whole object is printed compactly on one line, keys in the order received;
// anything else on the stream is reported on stderr.
class JsonStreamSession : public SimSession {
public:
    void OnBytes(const char* data, std::size_t size) override;
    void OnClosed() override;

    // The object compactly, keys in their received order, as one log line.
    static std::string Compact(const nlohmann::ordered_json& object);

protected:
    // Called for every object that is valid JSON; prints it.
    virtual void OnObject(const nlohmann::ordered_json& object);

private:
    JsonStreamSplitter m_splitter;
};

}  // namespace sevrin

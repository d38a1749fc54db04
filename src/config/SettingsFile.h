#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/FrpListen.h"
#include "config/FrpSettings.h"
#include "config/OutputConfig.h"
#include "config/SenderKind.h"
#include "config/SenderSettings.h"

namespace sevrin {

// The settings file (sevrin.json): which simulator (or the outputs), the
// credentials and the GSPro shot window.
// Every member is optional. Problems are reported as one stderr line each,
// naming the file, the member and what is wrong, never a value: the file
// holds secrets.
class SettingsFile {
public:
    struct Contents {
        // With "outputs", the first output's.
        SenderKind simulator = kSenderGSpro;
        // "outputs", its good entries in order; empty when the file has none
        // (then "simulator" is the one output).
        std::vector<OutputConfig> outputs;
        SenderSettings sender;  // credentials and the shot window; host and port stay unset
        // Sharing shots: on when "frp" is an object (without "connect",
        // "listen" defaults to loopback and the standard port).
        FrpSettings frp;
        bool found = false;     // the file exists
        bool clean = true;      // no problem was reported
    };

    explicit SettingsFile(std::string path);

    // A missing file gives the defaults without a line. A file that cannot be
    // read or parsed gives one line and the defaults; a bad member gives one
    // line and keeps its default while the good members are used.
    Contents Load() const;

    // Sets "simulator" to the kind's name and keeps every other member as it
    // is; with "outputs", the first output becomes that simulator instead
    // (its port, the old simulator's, goes; a name that was the old
    // simulator's own goes too). A missing file is created (with its missing
    // folders), for its owner only. False, with one stderr line naming the
    // file and the reason, when the file is not a JSON object or cannot be
    // written; it is left as it was.
    bool SaveSimulator(SenderKind kind) const;

    // Sets "outputs" to the list the same way (an empty list removes it),
    // and a "simulator" beside it to the first output's.
    bool SaveOutputs(const std::vector<OutputConfig>& outputs) const;

    // Turns sharing on (listening there) or off the same way, keeping the
    // other members of "frp": off with nothing else to keep removes "frp".
    bool SaveFrp(const std::optional<FrpListen>& listen) const;

    const std::string& Path() const { return m_path; }

    // Formats of the credentials.
    static bool IsGuid(const std::string& text);  // 8-4-4-4-12 upper-case hex digits
    static bool IsHex(const std::string& text, std::size_t length, bool upper, bool lower);
    // 128 hex digits as the 64 bytes they spell.
    static std::string DecodeHex(const std::string& hex);

private:
    void Report(Contents& contents, const std::string& problem) const;

    std::string m_path;
};

}  // namespace sevrin

/*
 * Loads the bridge's settings from a JSON file and writes single choices back into it. Load checks
 * one section after another into Contents: a bad value goes to Report, which logs it and clears
 * the clean flag, and the remaining sections are still read. Saving goes the other way through
 * SaveChange, which reads the whole file afresh, lets a callback edit the parsed tree and replaces
 * the file, so members the callback does not touch survive. A file that cannot be read or parsed
 * gives defaults on loading but stops a save, since writing would discard its contents.
 */
#include "config/SettingsFile.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/Log.h"
#include "base/Utf8Path.h"
#include "config/OutputConfigs.h"
#include "platform/FileAccess.h"

namespace sevrin {
namespace {

using nlohmann::json;

// 0-9 passes whatever the flags are; upper and lower each admit one case of a-f, and both may be
// set.
bool IsHexDigit(char c, bool upper, bool lower) {
    if (c >= '0' && c <= '9') return true;
    if (upper && c >= 'A' && c <= 'F') return true;
    if (lower && c >= 'a' && c <= 'f') return true;
    return false;
}

// Expects a character IsHexDigit has passed, since anything else falls through to the upper-case
// formula. 'B' gives 66 - 65 + 10 = 11.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// One secret the file may hold: Load finds it by member, tests the text with valid, then writes it
// through field, a pointer to the SenderSettings string it belongs to. decodeHex stores the bytes
// in place of the digits.
struct Credential {
    const char* member;  // inside its section
    const char* format;  // what a good value looks like, for the error line
    bool (*valid)(const std::string&);
    std::string SenderSettings::*field;
    bool decodeHex;
};

// These four fix the length and letter case, so that each check has the one signature
// Credential::valid can point to.
bool ValidDeveloperId(const std::string& s) {
    return SettingsFile::IsGuid(s);
}
bool ValidDeveloperKey(const std::string& s) {
    return SettingsFile::IsHex(s, 48, false, true);
}
bool ValidAppKey(const std::string& s) {
    return SettingsFile::IsHex(s, 16, true, false);
}
bool ValidConnectorKey(const std::string& s) {
    return SettingsFile::IsHex(s, 128, true, true);
}

// Load walks both array slots, so a section needs exactly two credentials; a shorter row would
// leave a null member name.
struct Section {
    const char* name;
    Credential credentials[2];
};

const Section kSections[] = {
    {"e6",
     {{"developerId", "a GUID (8-4-4-4-12 upper-case hexadecimal digits)", ValidDeveloperId,
       &SenderSettings::e6DeveloperId, false},
      {"developerKey", "48 lower-case hexadecimal digits", ValidDeveloperKey,
       &SenderSettings::e6DeveloperKey, false}}},
    {"creativeGolf",
     {{"appKey", "16 upper-case hexadecimal digits", ValidAppKey,
       &SenderSettings::creativeGolfAppKey, false},
      {"connectorKey", "128 hexadecimal digits (64 bytes)", ValidConnectorKey,
       &SenderSettings::creativeGolfConnectorKey, true}}},
};

// Makes each missing folder above the file, for the owner only: the file in
// it holds credentials.
bool CreateFolders(const std::filesystem::path& file, std::string& error) {
    namespace fs = std::filesystem;
    // The root ("/", or "C:\" on Windows) is there already; a drive name
    // alone is no folder to make.
    const fs::path folder = file.parent_path();
    // Grows one part at a time: for "/data/sevrin/settings.json" it starts at "/", then becomes
    // "/data" and "/data/sevrin". A bare file name has no parent, so nothing is made.
    fs::path built = folder.root_path();
    for (const fs::path& part : folder.relative_path()) {
        built /= part;
        std::error_code ec;
        if (fs::is_directory(built, ec)) continue;
        if (fs::exists(built, ec)) {
            error = Utf8Text(built) + " is in the way of its folder and is no folder";
            return false;
        }
        // create_directory also returns false without an error when the folder has appeared since
        // the test above; only a set ec is a failure.
        if (!fs::create_directory(built, ec) && ec) {
            error = "cannot create the folder " + Utf8Text(built) + ": " + ec.message();
            return false;
        }
        fs::permissions(built, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    return true;
}

}  // namespace

SettingsFile::SettingsFile(std::string path) : m_path(std::move(path)) {}

// Five groups of 8, 4, 4, 4 and 12 digits with four hyphens make 36 characters, which puts the
// hyphens at 8, 13, 18 and 23.
bool SettingsFile::IsGuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !IsHexDigit(text[i], true, false)) return false;
    }
    return true;
}

bool SettingsFile::IsHex(const std::string& text, std::size_t length, bool upper, bool lower) {
    if (text.size() != length) return false;
    for (char c : text) {
        if (!IsHexDigit(c, upper, lower)) return false;
    }
    return true;
}

// Expects digits IsHex has passed: "1aFF" gives the bytes 26 (1 * 16 + 10) and 255. A last digit
// without a partner is dropped. The result can hold zero bytes, so its size() counts, not a
// terminator.
std::string SettingsFile::DecodeHex(const std::string& hex) {
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1]));
    }
    return bytes;
}

// Marks the contents and logs in one step, so no rejected value goes unmarked; problem must not
// quote a credential, since it lands in the log.
void SettingsFile::Report(Contents& contents, const std::string& problem) const {
    contents.clean = false;
    Log::Err("Settings file " + m_path + ": " + problem);
}

// found is set as soon as something exists at the path, so a caller can tell a missing file from
// an unusable one: found false, or found true with clean false.
SettingsFile::Contents SettingsFile::Load() const {
    Contents contents;
    std::error_code error;
    const std::filesystem::path path = Utf8Path(m_path);
    // Optional: a missing file is no problem.
    if (!std::filesystem::exists(path, error)) return contents;
    contents.found = true;
    if (!std::filesystem::is_regular_file(path, error)) {
        Report(contents, "is not a regular file; using the defaults");
        return contents;
    }
    // Logged directly and not through Report: the warning leaves clean as it is, and loading goes
    // on.
    if (platform::IsReadableByOthers(m_path)) {
        Log::Err("Settings file " + m_path +
                 " holds credentials but other users may read it; restrict it: " +
                 platform::RestrictToOwnerCommand(m_path));
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Report(contents, "cannot be read; using the defaults");
        return contents;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        Report(contents, "cannot be read; using the defaults");
        return contents;
    }

    json root;
    try {
        root = json::parse(text.str());
    } catch (const json::parse_error& e) {
        // The library's description quotes the text near the error, which
        // may be a credential: only the position is given.
        Report(contents,
               "not valid JSON (error at byte " + std::to_string(e.byte) + "); using the defaults");
        return contents;
    } catch (const json::out_of_range&) {
        // A number too large for a double is reported this way, not as a
        // parse error; uncaught, it would end the program.
        Report(contents, "not valid JSON (a number out of range); using the defaults");
        return contents;
    }
    if (!root.is_object()) {
        Report(contents, "the top level is not a JSON object; using the defaults");
        return contents;
    }

    if (root.contains("simulator")) {
        const json& simulator = root["simulator"];
        SenderKind kind = kSenderGSpro;
        if (simulator.is_string() && SenderKindFromName(simulator.get<std::string>(), kind)) {
            contents.simulator = kind;
        } else {
            Report(contents,
                   "\"simulator\" must be one of gspro, protee, e6, creativegolf; using gspro");
        }
    }

    if (root.contains("outputs")) {
        const json& outputs = root["outputs"];
        if (!outputs.is_array()) {
            Report(contents, "\"outputs\" must be a list; using \"simulator\"");
        } else {
            for (std::size_t i = 0; i < outputs.size(); ++i) {
                OutputConfig config;
                std::string problem;
                // i counts the entries as written, so after a skipped outputs[1] the next is still
                // named outputs[2].
                const std::string entry = "outputs[" + std::to_string(i) + "]";
                if (!OutputConfigs::FromJson(outputs[i], config, problem)) {
                    Report(contents, entry + ": " + problem + "; this output is skipped");
                    continue;
                }
                config.source = entry + " in " + m_path;
                contents.outputs.push_back(std::move(config));
            }
            // Also reached for an empty list. The "simulator" read above then stands, which is why
            // it is read first.
            if (contents.outputs.empty()) {
                Report(contents, "\"outputs\" lists no usable output; using \"simulator\"");
            } else {
                // The first usable output decides, not the first one written: if outputs[0] was
                // skipped, the next good one sets the simulator.
                if (root.contains("simulator") && contents.simulator != contents.outputs[0].kind) {
                    Report(contents,
                           "\"simulator\" is ignored: \"outputs\" lists the outputs, the first "
                           "of them is the simulator");
                }
                contents.simulator = contents.outputs[0].kind;
            }
        }
    }

    if (root.contains("frp")) {
        std::vector<std::string> problems;
        contents.frp = FrpSettings::FromJson(root["frp"], problems);
        for (const std::string& problem : problems) Report(contents, problem);
    }

    if (root.contains("gspro")) {
        const json& gspro = root["gspro"];
        if (!gspro.is_object()) {
            Report(contents, "\"gspro\" must be an object; it is ignored");
        } else if (gspro.contains("shotWindowMs")) {
            const json& value = gspro["shotWindowMs"];
            const auto max =
                static_cast<std::uint64_t>(SenderSettings::kMaxGSproShotWindow.count());
            // JSON's whole numbers from 0 up are the unsigned ones.
            if (value.is_number_unsigned() && value.get<std::uint64_t>() <= max) {
                // Stores 0 as a set value, which differs from the empty optional of a file that
                // does not mention it.
                contents.sender.gsproShotWindow =
                    std::chrono::milliseconds(value.get<std::uint64_t>());
            } else {
                Report(contents,
                       "gspro.shotWindowMs must be a whole number of milliseconds from 0 to " +
                           std::to_string(max) + "; using " +
                           std::to_string(SenderSettings::kDefaultGSproShotWindow.count()));
            }
        }
    }

    for (const Section& section : kSections) {
        if (!root.contains(section.name)) continue;
        const json& members = root[section.name];
        if (!members.is_object()) {
            Report(contents,
                   std::string("\"") + section.name + "\" must be an object; it is ignored");
            continue;
        }
        for (const Credential& credential : section.credentials) {
            if (!members.contains(credential.member)) continue;
            const json& value = members[credential.member];
            const std::string name = std::string(section.name) + "." + credential.member;
            // An empty text counts as not set, so a member left blank is no problem and its field
            // stays as it was.
            if (value.is_string() && value.get_ref<const std::string&>().empty()) continue;
            // is_string comes first because get_ref throws on another type. The line below names
            // the member and the format but not the value, which may be a mistyped credential.
            if (!value.is_string() || !credential.valid(value.get_ref<const std::string&>())) {
                Report(contents, name + " must be " + credential.format + "; it is ignored");
                continue;
            }
            const std::string& text = value.get_ref<const std::string&>();
            contents.sender.*credential.field = credential.decodeHex ? DecodeHex(text) : text;
        }
    }
    return contents;
}

namespace {

// Changes the file's top level with change and keeps every other member as
// it is; what names the change in the failure line.
bool SaveChange(const std::string& pathText, const char* what,
                const std::function<void(nlohmann::ordered_json&)>& change) {
    const auto fail = [&](const std::string& reason) {
        Log::Err("Settings file " + pathText + ": " + what + " is not saved: " + reason);
        return false;
    };
    // Ordered, so that the members the user wrote stay where they were.
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    std::error_code error;
    const std::filesystem::path path = Utf8Path(pathText);
    if (std::filesystem::exists(path, error)) {
        if (!std::filesystem::is_regular_file(path, error)) return fail("not a regular file");
        std::ifstream file(path, std::ios::binary);
        if (!file) return fail("it cannot be read");
        const std::string text{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
        if (file.bad()) return fail("it cannot be read");
        try {
            // An empty file holds nothing to keep.
            if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
                // A blank file keeps the empty object root began with; parse would throw on it.
                root = nlohmann::ordered_json::parse(text);
            }
        } catch (const nlohmann::ordered_json::parse_error& e) {
            return fail("not valid JSON (error at byte " + std::to_string(e.byte) + ")");
        } catch (const nlohmann::ordered_json::out_of_range&) {
            return fail("not valid JSON (a number out of range)");
        }
        if (!root.is_object()) return fail("the top level is not a JSON object");
    } else {
        std::string reason;
        if (!CreateFolders(path, reason)) return fail(reason);
    }
    // By now root is an object, either the user's or a new one, so callbacks may index it by
    // member name without testing.
    change(root);
    std::string reason;
    if (!platform::ReplaceFileContents(pathText, root.dump(2) + "\n", reason)) return fail(reason);
    return true;
}

// Changes one top-level member the same way: change() gets the member (null
// when absent) and leaves it null to remove it.
bool SaveMember(const std::string& pathText, const char* what, const char* member,
                const std::function<void(nlohmann::ordered_json&)>& change) {
    return SaveChange(pathText, what, [&](nlohmann::ordered_json& root) {
        // change works on a copy, and an absent member is a null value, so one callback covers
        // both creating and editing.
        nlohmann::ordered_json value =
            root.contains(member) ? root[member] : nlohmann::ordered_json();
        change(value);
        if (value.is_null()) {
            root.erase(member);
        } else {
            root[member] = std::move(value);
        }
    });
}

}  // namespace

// Edits the first output when there is one, because Load lets it outrank "simulator"; otherwise
// writes the top-level member. For e6, {"simulator": "gspro", "port": 921, "name": "GSPro"}
// becomes {"simulator": "e6"}, while a name such as "Coach PC" and any "host" stay.
bool SettingsFile::SaveSimulator(SenderKind kind) const {
    return SaveChange(m_path, "the simulator choice", [kind](nlohmann::ordered_json& root) {
        const std::string name = SenderKindName(kind);
        auto outputs = root.find("outputs");
        if (outputs == root.end() || !outputs->is_array() || outputs->empty() ||
            !(*outputs)[0].is_object()) {
            root["simulator"] = name;
            return;
        }
        nlohmann::ordered_json& first = (*outputs)[0];
        SenderKind old = kSenderGSpro;
        // old has to be read before the new name overwrites it, as the name test below compares
        // with the old display name.
        const bool known = first.contains("simulator") && first["simulator"].is_string() &&
                           SenderKindFromName(first["simulator"].get<std::string>(), old);
        first["simulator"] = name;
        // The port was the old simulator's, and so was a name that only said
        // which simulator it was.
        first.erase("port");
        if (known && first.contains("name") && first["name"] == SenderKindDisplayName(old)) {
            first.erase("name");
        }
        // Kept in step when present, or Load would report that the two disagree; not added when
        // absent.
        if (root.contains("simulator")) root["simulator"] = name;
    });
}

bool SettingsFile::SaveOutputs(const std::vector<OutputConfig>& outputs) const {
    return SaveChange(m_path, "the outputs", [&outputs](nlohmann::ordered_json& root) {
        // With the member gone, Load falls back to "simulator".
        if (outputs.empty()) {
            root.erase("outputs");
            return;
        }
        root["outputs"] = OutputConfigs::ToJson(outputs);
        // A simulator beside them would only disagree with the first.
        if (root.contains("simulator")) root["simulator"] = SenderKindName(outputs[0].kind);
    });
}

bool SettingsFile::SaveFrp(const std::optional<FrpListen>& listen) const {
    return SaveMember(m_path, "sharing shots (FRP)", "frp", [&listen](nlohmann::ordered_json& frp) {
        // Covers an absent member, which arrives as null, and one of the wrong type; either is
        // replaced by an object.
        if (!frp.is_object()) frp = nlohmann::ordered_json::object();
        if (listen) {
            frp["listen"] = listen->Text();
            // FromJson takes a missing "enabled" as on, so removing an earlier false is what turns
            // sharing on again.
            frp.erase("enabled");
            return;
        }
        // Said, not left out: the desktop app shares on loopback when the
        // file says nothing. Where it listened, the hubs to dial and the
        // other choices stay for the next time.
        frp["enabled"] = false;
    });
}

}  // namespace sevrin

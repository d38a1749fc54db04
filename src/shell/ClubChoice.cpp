/*
 * Keeps one pick of club and hand in memory, read from a small key=value file at construction and
 * written back when it changes. A new pick is first cleaned, then stored, passed to the endpoint
 * and last saved, so a failed write still leaves it in force for this run. The mutex guards the
 * pick and the endpoint pointer; both are copied out under it, and calls into the endpoint and
 * file work happen after it is released.
 */
#include "shell/ClubChoice.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/Log.h"
#include "base/Utf8Path.h"
#include "history/ClubCodes.h"
#include "platform/FileAccess.h"
#include "platform/UserFolders.h"

namespace sevrin {
namespace {

constexpr const char* kFileName = "club";
constexpr std::size_t kMostBytes = 256;

// Empties each unusable field by itself, so a bad club does not cost the golfer a good hand. Parse
// is stricter and refuses the whole text.
ClubInHand Sound(ClubInHand pick) {
    if (!ClubCodes::IsCode(pick.club)) pick.club.clear();
    if (pick.handed != "rh" && pick.handed != "lh") pick.handed.clear();
    return pick;
}

}  // namespace

ClubChoice::ClubChoice(std::string path) : m_path(std::move(path)) {
    if (m_path.empty()) return;
    std::ifstream file(Utf8Path(m_path), std::ios::binary);
    if (!file) return;
    // One byte more than the limit is asked for, so a read of 257 bytes shows the file is too long
    // without reading the rest of it.
    std::string text(kMostBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    const std::optional<ClubInHand> pick =
        text.size() <= kMostBytes ? Parse(text) : std::nullopt;
    if (!pick) {
        Log::Err("club file " + m_path + " is not one this program wrote; no club is picked");
        return;
    }
    m_pick = *pick;
}

std::string ClubChoice::Format(const ClubInHand& pick) {
    return "club=" + pick.club + "\nhanded=" + pick.handed + "\n";
}

std::optional<ClubInHand> ClubChoice::Parse(const std::string& text) {
    ClubInHand pick;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // getline splits at \n alone; with CRLF line ends the value would be "rh\r" and fail the
        // check below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) return std::nullopt;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        // Unknown keys are skipped and the last of a repeated key counts. An empty value must
        // pass, since Format writes "club=" when no club is picked.
        if (key == "club") {
            if (!value.empty() && !ClubCodes::IsCode(value)) return std::nullopt;
            pick.club = value;
        } else if (key == "handed") {
            if (!value.empty() && value != "rh" && value != "lh") return std::nullopt;
            pick.handed = value;
        }
    }
    return pick;
}

std::string ClubChoice::DefaultFile() {
    const std::string folder = platform::UserFolders::Current().state;
    if (folder.empty()) return {};
    return Utf8Text(Utf8Path(folder) / kFileName);
}

bool ClubChoice::Choose(ClubInHand pick) {
    pick = Sound(std::move(pick));
    std::shared_ptr<FrpEndpoint> endpoint;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Compared after the cleaning, so an invalid club chosen while none is picked changes
        // nothing and writes no file.
        if (pick == m_pick) return false;
        m_pick = pick;
        endpoint = m_endpoint;
    }
    // The local shared_ptr keeps the endpoint alive here even if SetEndpoint replaces it
    // meanwhile.
    if (endpoint) endpoint->SetOwnTurn(pick);
    if (m_path.empty()) return true;
    std::error_code ignored;
    std::filesystem::create_directories(Utf8Path(m_path).parent_path(), ignored);
    std::string error;
    if (!platform::ReplaceFileContents(m_path, Format(pick), error)) {
        Log::Err("club file " + m_path + ": " + error + "; the club is not kept for the next start");
    }
    return true;
}

void ClubChoice::SetEndpoint(std::shared_ptr<FrpEndpoint> endpoint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endpoint = std::move(endpoint);
}

std::optional<ClubInHand> ClubChoice::BusTurn() const {
    std::shared_ptr<FrpEndpoint> endpoint;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        endpoint = m_endpoint;
    }
    // While the bridge is the session, the turn is its own pick.
    if (!endpoint || endpoint->HoldsSession()) return std::nullopt;
    const std::optional<FrpTurnHints> hints = endpoint->Hints();
    if (!hints) return std::nullopt;
    return ClubInHand{hints->club, hints->handedness};
}

ClubInHand ClubChoice::Picked() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pick;
}

}  // namespace sevrin

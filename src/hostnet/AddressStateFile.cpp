/*
 * Keeps one added address on disk as a JSON object, so that a later run can recognise it. Save
 * writes the object, Load checks every field before it returns a record, and MarkListed compares
 * that record with the listed adapters. Content that is no valid record, or that names an address
 * no longer listed, leads to removal of the file, while a file that cannot be read stays. The only
 * state in memory is the path.
 */
#include "hostnet/AddressStateFile.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/Log.h"
#include "base/Utf8Path.h"
#include "platform/FileAccess.h"
#include "platform/UserFolders.h"

namespace sevrin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const char* const kFileName = "host-address.json";

// Four decimal parts of 0 to 255, nothing else: the file compares the text
// with the listed addresses, so only the form they are listed in can match.
bool IsDottedQuad(const std::string& text) {
    std::istringstream parts(text);
    std::string part;
    int count = 0;
    while (std::getline(parts, part, '.')) {
        // A leading zero is refused, though "0" itself passes. With at most three characters, all
        // proved digits below, std::stoi can neither throw nor overflow.
        if (++count > 4 || part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0'))
            return false;
        for (char c : part) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        }
        if (std::stoi(part) > 255) return false;
    }
    // getline drops an empty last part: "1.2.3.4." must not pass.
    return count == 4 && text.back() != '.';
}

bool ReadNumber(const json& root, const char* name, uint32_t& value, std::string& problem) {
    const auto it = root.find(name);
    // A negative number or one with a fraction is not unsigned to the JSON library. The limit is
    // tested at 64 bits, since 4294967296 cast to 32 bits would become 0.
    if (it == root.end() || !it->is_number_unsigned() ||
        it->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
        problem = std::string("\"") + name + "\" is missing or not a 32-bit unsigned number";
        return false;
    }
    value = static_cast<uint32_t>(it->get<uint64_t>());
    return true;
}

bool ReadAddress(const json& root, const char* name, std::string& value, std::string& problem) {
    const auto it = root.find(name);
    if (it == root.end() || !it->is_string() || !IsDottedQuad(it->get<std::string>())) {
        problem = std::string("\"") + name + "\" is missing or not a dotted IPv4 address";
        return false;
    }
    value = it->get<std::string>();
    return true;
}

}  // namespace

AddressStateFile::AddressStateFile(std::string path) : m_path(std::move(path)) {}

std::string AddressStateFile::DefaultPath() {
    const std::string folder = platform::UserFolders::Current().state;
    // An empty path makes Load and Remove do nothing, while Save logs and returns false.
    if (folder.empty()) return {};
    return Utf8Text(Utf8Path(folder) / kFileName);
}

bool AddressStateFile::Save(const AddedAddressRecord& record) const {
    if (m_path.empty()) {
        Log::Err("Host address state file: no folder for it; the temporary address " + record.ip +
                 " is not recorded");
        return false;
    }
    const json root = {{"ifIndex", record.ifIndex},
                       {"address", record.ip},
                       {"mask", record.mask},
                       {"context", record.context}};
    std::error_code ec;
    const fs::path folder = Utf8Path(m_path).parent_path();
    // A bare file name has no parent folder to create. create_directories sets ec anew, so what
    // is_directory left there for a missing folder does not count.
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            Log::Err("Host address state file " + m_path +
                     ": cannot create its folder: " + ec.message());
            return false;
        }
    }
    std::string error;
    if (!platform::ReplaceFileContents(m_path, root.dump() + "\n", error)) {
        Log::Err("Host address state file " + m_path + ": cannot be written: " + error);
        return false;
    }
    return true;
}

std::optional<AddedAddressRecord> AddressStateFile::Load() const {
    if (m_path.empty()) return std::nullopt;
    std::error_code ec;
    if (!fs::exists(Utf8Path(m_path), ec)) return std::nullopt;

    std::ostringstream text;
    {
        // Closed before a removal: Windows deletes no file that is open.
        std::ifstream file(Utf8Path(m_path), std::ios::binary);
        if (file) text << file.rdbuf();
        if (!file || file.bad()) {
            // Kept: it may name an address still, once it can be read again.
            Log::Err("Host address state file " + m_path + ": cannot be read; ignored");
            return std::nullopt;
        }
    }

    std::string problem;
    // Filled field by field; the first bad one stops the chain and sets problem, and the partly
    // filled record is dropped.
    AddedAddressRecord record;
    // Parsed without exceptions; broken JSON becomes a discarded value.
    const json root = json::parse(text.str(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        problem = "not a JSON object";
    } else if (ReadNumber(root, "ifIndex", record.ifIndex, problem) &&
               ReadAddress(root, "address", record.ip, problem) &&
               ReadAddress(root, "mask", record.mask, problem) &&
               ReadNumber(root, "context", record.context, problem)) {
        return record;
    }
    Log::Err("Host address state file " + m_path + ": " + problem + "; ignored and removed");
    Remove();
    return std::nullopt;
}

void AddressStateFile::Remove() const {
    if (m_path.empty()) return;
    std::error_code ec;
    // The error code is ignored: a file that stays is met again by the next Load.
    fs::remove(Utf8Path(m_path), ec);
}

std::optional<AddedAddressRecord> AddressStateFile::MarkListed(
    std::vector<AdapterInfo>& adapters) const {
    std::optional<AddedAddressRecord> record = Load();
    if (!record) return std::nullopt;
    for (AdapterInfo& adapter : adapters) {
        if (adapter.ifIndex != record->ifIndex) continue;
        for (AdapterAddress& address : adapter.addresses) {
            if (address.ip != record->ip) continue;
            address.markedOurs = true;
            return record;
        }
    }
    // The list must be complete when it comes here: an empty one, say after a failed listing,
    // would remove the file of an address that is still there.
    Remove();
    return std::nullopt;
}

}  // namespace sevrin

/*
 * Appends time-stamped lines to a file and keeps a few older files beside it under numbered names.
 * The constructor creates the folders and opens the file; each write then checks the size, rotates
 * if the line would not fit, and flushes. The size is read on opening and counted up from there,
 * not asked for again. A failed write closes the stream, and later writes then return false.
 */
#include "base/LogFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/Utf8Path.h"

namespace sevrin {
namespace fs = std::filesystem;

namespace {

// Creates each missing folder above path for the owner only: the log names
// the user's network and devices.
bool CreateFolders(const fs::path& file, std::string& error) {
    const fs::path folder = file.parent_path();
    if (folder.empty()) return true;
    // The root ("/", or "C:\" on Windows) is there already; a drive name
    // alone is no folder to create.
    fs::path built = folder.root_path();
    for (const fs::path& part : folder.relative_path()) {
        built /= part;
        std::error_code ec;
        if (fs::is_directory(built, ec)) continue;
        // A false result without an error means the folder has appeared in the meantime, which is
        // fine; only a set ec is a failure.
        if (!fs::create_directory(built, ec) && ec) {
            error = "cannot create folder '" + Utf8Text(built) + "': " + ec.message();
            return false;
        }
        // Folders that were already there never get here and keep their permissions.
        fs::permissions(built, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    return true;
}

}  // namespace

LogFile::LogFile(const std::string& path, std::size_t maxBytes)
    : m_path(path), m_maxBytes(maxBytes) {
    if (m_path.empty()) {
        m_error = "no file name";
        return;
    }
    if (!CreateFolders(Utf8Path(m_path), m_error)) return;
    Open();
}

LogFile::~LogFile() = default;

bool LogFile::Open() {
    std::error_code ec;
    const fs::path path = Utf8Path(m_path);
    // Asked before opening, since the open creates the file and only a new one gets the owner-only
    // permissions.
    const bool existed = fs::exists(path, ec);
    errno = 0;
    // ate moves to the end at once, so that tellp below gives the size of what is already there.
    m_file.open(path, std::ios::binary | std::ios::app | std::ios::ate);
    if (!m_file.is_open()) {
        m_error = std::strerror(errno);
        return false;
    }
    if (!existed) {
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ec);
    }
    const std::streamoff end = m_file.tellp();
    m_size = end > 0 ? static_cast<std::size_t>(end) : 0;
    return true;
}

void LogFile::Rotate() {
    m_file.close();
    std::error_code ec;
    // Highest number first, so that no file is overwritten before it has moved on: .2 replaces .3,
    // .1 becomes .2, and the current file becomes .1 last.
    for (int n = kKeptFiles - 1; n >= 1; --n) {
        const fs::path from = Utf8Path(m_path + "." + std::to_string(n));
        const fs::path to = Utf8Path(m_path + "." + std::to_string(n + 1));
        if (fs::exists(from, ec)) fs::rename(from, to, ec);
    }
    fs::rename(Utf8Path(m_path), Utf8Path(m_path + ".1"), ec);
    // A failed rename leaves the file in place: it is appended to again
    // rather than losing the lines.
    Open();
}

void LogFile::Fail(const std::string& what) {
    m_error = what;
    m_file.close();
}

bool LogFile::Write(const std::string& line, bool isError) {
    if (!m_file.is_open()) return false;
    std::string whole = Prefix(std::chrono::system_clock::now(), isError);
    whole += line;
    whole += '\n';
    // With a limit of 100 and 90 bytes written, a 10-byte line still fits and an 11-byte one
    // rotates. An empty file takes a line of any length, as rotating would gain nothing.
    if (m_size > 0 && m_size + whole.size() > m_maxBytes) {
        Rotate();
        if (!m_file.is_open()) return false;
    }
    // Cleared so that an older error is not reported as the cause of this one.
    errno = 0;
    m_file.write(whole.data(), static_cast<std::streamsize>(whole.size()));
    m_file.flush();
    if (!m_file) {
        Fail(std::strerror(errno));
        return false;
    }
    m_size += whole.size();
    return true;
}

std::string LogFile::Prefix(std::chrono::system_clock::time_point when, bool isError) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()) % 1000;
    // std::localtime's buffer is shared; only the log calls it, under its mutex.
    std::tm local{};
    if (const std::tm* now = std::localtime(&seconds)) local = *now;
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    char rest[16];
    // For times before 1970 the remainder is negative; adding 1000 and reducing again turns -1
    // into 999 and leaves 250 as it is.
    std::snprintf(rest, sizeof rest, ".%03d %c ", static_cast<int>((millis.count() + 1000) % 1000),
                  isError ? 'E' : ' ');
    return std::string(text, length) + rest;
}

}  // namespace sevrin

/*
 * Supplies shots one step at a time, a step being the messages that belong to one strike. Steps
 * come either from a JSON lines file read whole by FromFile or from Generate, which draws
 * plausible values from a seeded generator. Next serves both through the counter m_played, which
 * also gives generated shots their ids, and Done compares that counter with the total.
 */
#include "emulator/ShotSource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/Utf8Path.h"

namespace sevrin {
namespace {

using nlohmann::ordered_json;

// The device writes numbers as text with one or two decimals.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

// Each pair is a low and a high bound, in that order, for Uniform.
struct ClubProfile {
    const char* name;
    double speedKph[2];
    double smash[2];
    double launch[2];
    double backSpin[2];
    double attack[2];
    double loft[2];
    double carryPerBallKph;  // rough carry (m) per km/h of ball speed
};

const ClubProfile kProfiles[] = {
    {"driver", {150, 175}, {1.44, 1.50}, {10, 15}, {2000, 3000}, {-2, 3}, {11, 15}, 0.92},
    {"7 iron", {115, 135}, {1.30, 1.36}, {15, 20}, {5500, 7500}, {-5, -2}, {20, 26}, 0.85},
    {"wedge", {100, 115}, {1.18, 1.25}, {24, 30}, {8000, 10000}, {-6, -3}, {32, 40}, 0.72},
};

// The caller must have checked that Type is a string. The result is "Ball 7" when Data has a
// string ShotID, else the type alone.
std::string LabelOf(const ordered_json& message) {
    std::string label = message["Type"].get<std::string>();
    auto data = message.find("Data");
    if (data != message.end() && data->is_object()) {
        auto id = data->find("ShotID");
        if (id != data->end() && id->is_string()) label += " " + id->get<std::string>();
    }
    return label;
}

}  // namespace

ShotSource::ShotSource(ShotSourceOptions options) : m_options(options), m_state(options.seed) {}

// source is assigned only at the very end, so a failed load leaves the caller's object as it was.
bool ShotSource::FromFile(const std::string& path, int maxSteps, ShotSource& source,
                          std::string& error) {
    std::ifstream file(Utf8Path(path), std::ios::binary);
    if (!file) {
        error = "shots file " + path + ": cannot be read";
        return false;
    }
    std::vector<std::vector<Message>> steps;
    std::string line;
    int lineNumber = 0;
    while (std::getline(file, line)) {
        // Blank lines are counted too, so the number in an error matches the line in the file.
        ++lineNumber;
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        ordered_json message;
        try {
            message = ordered_json::parse(line);
        } catch (const ordered_json::exception&) {
            error =
                "shots file " + path + " line " + std::to_string(lineNumber) + ": not valid JSON";
            return false;
        }
        // A value that is not an object gets end(), and the test below checks is_object() before
        // it touches type.
        auto type = message.is_object() ? message.find("Type") : message.end();
        if (!message.is_object() || type == message.end() || !type->is_string()) {
            error = "shots file " + path + " line " + std::to_string(lineNumber) +
                    ": not a JSON object with a string \"Type\"";
            return false;
        }
        // Ball, Club, Ball, Club makes two steps. Lines before the first Ball share a step of
        // their own, since there must be one to append to.
        if (steps.empty() || *type == "Ball") steps.emplace_back();
        // The line is kept as written, not dumped again, so number formats and spacing survive.
        steps.back().push_back({line, LabelOf(message)});
    }
    // A negative maxSteps keeps all steps and 0 keeps none.
    if (maxSteps >= 0 && steps.size() > static_cast<std::size_t>(maxSteps)) {
        steps.resize(static_cast<std::size_t>(maxSteps));
    }
    ShotSource loaded;
    loaded.m_fromFile = true;
    loaded.m_fileSteps = std::move(steps);
    source = std::move(loaded);
    return true;
}

bool ShotSource::Done() const {
    // A negative count is raised to 0 first; cast directly to size_t it would become a huge total.
    const std::size_t total =
        m_fromFile ? m_fileSteps.size() : static_cast<std::size_t>(std::max(m_options.shots, 0));
    return m_played >= total;
}

bool ShotSource::Next(std::vector<Message>& step) {
    if (Done()) return false;
    // Generate reads m_played for the id, so the counter moves only afterwards and the first shot
    // gets firstShotId itself.
    step = m_fromFile ? m_fileSteps[m_played] : Generate();
    ++m_played;
    return true;
}

double ShotSource::Uniform(double low, double high) {
    // splitmix64: tiny, and the same sequence on every platform.
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The shift leaves 53 bits, which a double holds exactly, and the divisor is 2^53, so unit
    // stays below 1.
    const double unit = static_cast<double>(z >> 11) / 9007199254740992.0;  // [0, 1)
    return low + (high - low) * unit;
}

// Builds one Ball and Club pair from a random club profile. Each Uniform call advances m_state, so
// adding, removing or moving a draw changes the values after it for the same seed.
std::vector<ShotSource::Message> ShotSource::Generate() {
    // The bridge reads ShotID as a 32-bit number: the count stops at its top
    // rather than wrapping to negative ids.
    const long long next = static_cast<long long>(m_options.firstShotId) +
                           static_cast<long long>(m_played);
    const std::string id = std::to_string(std::min<long long>(next, INT32_MAX));
    // Cutting off the fraction gives 0, 1 or 2. The 3 stands for the number of rows in kProfiles
    // and must change with it.
    const ClubProfile& club = kProfiles[static_cast<std::size_t>(Uniform(0, 3)) % 3];

    const double clubSpeed = Uniform(club.speedKph[0], club.speedKph[1]);
    const double smash = Uniform(club.smash[0], club.smash[1]);
    const double ballSpeed = clubSpeed * smash;
    const double faceToTarget = Uniform(-3, 3);
    const double faceToPath = Uniform(-3, 3);
    // Keeps the three angles consistent: a face 2 degrees from the target and -1 from the path
    // means a path of 3.
    const double path = faceToTarget - faceToPath;
    const double backSpin = Uniform(club.backSpin[0], club.backSpin[1]);
    // Side spin follows the face-to-path angle, as it does on a real strike.
    const double sideSpin = faceToPath * Uniform(120, 180);
    const double totalSpin = std::sqrt(backSpin * backSpin + sideSpin * sideSpin);
    // A driver ball at 240 km/h carries 240 * 0.92 = 220.8 m, give or take 5 percent.
    const double carry = ballSpeed * club.carryPerBallKph * Uniform(0.95, 1.05);

    ordered_json ball;
    ball["ShotID"] = id;
    ball["Speed_kph"] = Fixed(ballSpeed, 1);
    // The start direction is three parts face and one part path: 2 and 3 degrees give 1.5 + 0.75 =
    // 2.25.
    ball["Azimuth_deg"] = Fixed(faceToTarget * 0.75 + path * 0.25, 2);
    ball["Launch_deg"] = Fixed(Uniform(club.launch[0], club.launch[1]), 2);
    ball["TotalSpin_rpm"] = Fixed(totalSpin, 0);
    ball["BackSpin_rpm"] = Fixed(backSpin, 0);
    ball["SideSpin_rpm"] = Fixed(sideSpin, 0);
    ball["FlightCarry_meters"] = Fixed(carry, 1);

    ordered_json clubData;
    clubData["Smash"] = Fixed(smash, 2);
    clubData["Speed_kph"] = Fixed(clubSpeed, 1);
    clubData["FaceToTarget"] = Fixed(faceToTarget, 2);
    clubData["FaceToPath"] = Fixed(faceToPath, 2);
    clubData["WavePath"] = Fixed(path, 2);
    clubData["AttackAngle"] = Fixed(Uniform(club.attack[0], club.attack[1]), 2);
    clubData["Lie"] = Fixed(Uniform(-2, 2), 2);
    clubData["Loft"] = Fixed(Uniform(club.loft[0], club.loft[1]), 2);
    clubData["CloseRate"] = Fixed(Uniform(1000, 2500), 0);
    clubData["hitLocX_mm"] = Fixed(Uniform(-15, 15), 1);
    clubData["hitLocY_mm"] = Fixed(Uniform(-10, 10), 1);

    // Ball comes before Club, the order in which file steps are grouped. The Club body has no
    // ShotID, so the id appears only in its label.
    return {
        {ordered_json{{"Type", "Ball"}, {"Data", ball}}.dump(), "Ball " + id},
        {ordered_json{{"Type", "Club"}, {"Data", clubData}}.dump(), "Club " + id},
    };
}

}  // namespace sevrin

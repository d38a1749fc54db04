#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sevrin {

struct ShotSourceOptions {
    int shots = 5;
    int firstShotId = 1;
    uint64_t seed = 1;
};

// What the emulated device plays, one step at a time: a generated shot (a
// "Ball" then a "Club" message with realistic, reproducible values and the
// ShotID counting up) or the lines of a file.
class ShotSource {
public:
    struct Message {
        std::string body;   // JSON, without the length prefix
        std::string label;  // for the log: "Ball 3", "Club 3", "LcdState"
    };

    // Generated shots; the same options always give the same shots.
    explicit ShotSource(ShotSourceOptions options = {});

    // Reads a JSON-lines file: each non-blank line is one message body, sent
    // as it stands. A line whose "Type" is "Ball" begins a new step, so a Ball
    // and the lines after it up to the next Ball go out together. maxSteps < 0
    // plays the whole file. False with one line in error when the file cannot
    // be read or a line is not a JSON object with a string "Type".
    static bool FromFile(const std::string& path, int maxSteps, ShotSource& source,
                         std::string& error);

    // The next step's messages, in order; false when there are none left.
    bool Next(std::vector<Message>& step);
    bool Done() const;

private:
    std::vector<Message> Generate();
    double Uniform(double low, double high);

    ShotSourceOptions m_options;
    bool m_fromFile = false;
    std::vector<std::vector<Message>> m_fileSteps;
    std::size_t m_played = 0;
    uint64_t m_state = 0;
};

}  // namespace sevrin

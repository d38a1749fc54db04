#pragma once

#include <string>
#include <vector>

#include "core/BridgeStatus.h"

namespace sevrin {

// The words the status window's rows show for one status of the bridge, so
// that every front end says the same. Values carry their units; a value the
// shot lacks is shown as kNoValue.
struct StatusTexts {
    static constexpr const char* kNoValue = "\u2014";
    static constexpr const char* kConnected = "Connected";
    static constexpr const char* kNotConnected = "Not Connected";
    static constexpr const char* kNoShot = "No shot yet";
    static constexpr const char* kLastShot = "Last shot";
    static constexpr const char* kLastTestShot = "Last shot (test shot)";
    static constexpr const char* kDeviceNetworkCaption = "Device network:";

    // The simulator row: its name, whether it is connected, and what else is
    // known about the link, comma-separated (address, why it is not
    // connected, the handshake, GSPro's player, club and last error).
    std::string simulator;
    std::string simulatorState;
    std::string simulatorDetail;

    // One row per output, the first being the simulator row above.
    struct OutputRow {
        std::string name;   // "Coach PC"
        std::string state;  // kConnected or kNotConnected
        // As simulatorDetail; beyond the first row it begins with the
        // simulator when the name does not say which it is.
        std::string detail;
        // Its last shot and its counts ("last shot 12: accepted; 12
        // delivered"); empty before its first shot.
        std::string shots;
        // detail, and shots on a line of its own: what a row shows under
        // its name.
        std::string Text() const { return shots.empty() ? detail : detail + "\n" + shots; }
    };
    std::vector<OutputRow> outputs;

    // The device-network row: the PC's address in the device subnet and its
    // adapter, or why there is none and what to do.
    std::string deviceNetwork;
    // Only the missing right stands between the PC and its address: the
    // window may offer to start again with it.
    bool deviceNetworkNeedsRight = false;

    // The last-shot panel.
    std::string shotCaption;
    std::string ballSpeed;    // "110.0 mph"
    std::string launchAngle;  // "17.5°"
    std::string direction;    // "0.5° R"; left for a negative azimuth
    std::string totalSpin;    // "7000 rpm"
    std::string spinAxis;     // "-3.6°": atan(side / back)
    std::string clubSpeed;    // "68.3 mph"
    std::string carry;        // "200.0 yd"
    // The club in hand: its code, or the simulator's own text when it
    // names none (outside text: shown as plain text, never as markup).
    std::string club;
    // Empty unless the last shot did not reach the simulator; a line more
    // for each other output it did not reach.
    std::string notDelivered;

    // A test shot can go out: an output is connected.
    bool testShotEnabled = false;

    static StatusTexts From(const BridgeStatus& status);

    // The pieces, for the front ends and tests.
    static std::string OutputShots(const OutputStatus& output);
    static std::string Mph(double mph);
    static std::string Degrees(double degrees);
    static std::string Direction(double azimuth);
    static std::string Rpm(double rpm);
    static std::string Yards(double metres);
    // A word from outside that may have no spaces (GSPro's club), cut to
    // kShortBytes with an ellipsis, so that it never widens a window.
    static std::string Short(const std::string& text);
    static constexpr std::size_t kShortBytes = 24;
    // The tilt of the spin axis in degrees: positive with positive side spin.
    static double SpinAxis(double sideSpin, double backSpin);
    static constexpr double kKmhPerMph = 1.61;
};

}  // namespace sevrin

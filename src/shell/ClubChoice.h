#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/IClubHints.h"
#include "frp/FrpEndpoint.h"

namespace sevrin {

// The club the golfer picks (in the window, or in the page through the
// bus), kept across runs in a small file, and the bridge's hints for the
// club in hand: that pick, and the turn of another session on the bus.
class ClubChoice : public IClubHints {
public:
    // Reads the file; a missing or broken one is no club (a broken one says
    // so on stderr). Empty path: nothing is kept.
    explicit ClubChoice(std::string path);

    // Keeps a new pick (one stderr line when the file cannot be written)
    // and has the endpoint share it. A club that is no code, or a hand
    // other than "rh" and "lh", is none. False when nothing changed.
    bool Choose(ClubInHand pick);
    // The sharing endpoint, or none; any thread. Its hints count, and its
    // turn follows the pick.
    void SetEndpoint(std::shared_ptr<FrpEndpoint> endpoint);

    // IClubHints, any thread.
    std::optional<ClubInHand> BusTurn() const override;
    ClubInHand Picked() const override;

    // The file's text for a pick, and a pick from it.
    static std::string Format(const ClubInHand& pick);
    static std::optional<ClubInHand> Parse(const std::string& text);
    // In the user's state folder (empty when there is none).
    static std::string DefaultFile();

private:
    const std::string m_path;
    mutable std::mutex m_mutex;
    ClubInHand m_pick;
    std::shared_ptr<FrpEndpoint> m_endpoint;
};

}  // namespace sevrin

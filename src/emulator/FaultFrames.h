#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sevrin {

// Frames a faulty or hostile device might send, for soak runs: each one must
// be survived and ignored by a client. None is a valid Ball or Club message,
// so none may ever reach a simulator.
class FaultFrames {
public:
    struct Frame {
        std::string payload;
        bool binary = false;
        std::string label;  // for the log
    };

    // The index-th fault, cycling through every kind. One fault may be more
    // than one frame (a message split over two frames).
    static std::vector<Frame> Next(std::size_t index);
    static std::size_t KindCount();
};

}  // namespace sevrin

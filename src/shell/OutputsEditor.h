#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "config/OutputConfig.h"

namespace sevrin {

// What the outputs dialog does, apart from drawing: the list as the user
// edits it, with the same rules as the settings file, so that both windows
// say the same. The first output is the simulator the window's choice shows.
class OutputsEditor {
public:
    explicit OutputsEditor(std::vector<OutputConfig> outputs);

    // Adds an output from what the user typed: host and port may be empty
    // (this PC, the simulator's own port), the name too (the simulator's
    // name, numbered when taken). An empty text on success, else what is
    // wrong, in one line; the list is then as it was.
    std::string Add(SenderKind kind, const std::string& host, const std::string& port,
                    const std::string& name);
    // Removes one; the last one stays (the bridge always has an output).
    bool Remove(std::size_t index);
    bool CanRemove() const { return m_outputs.size() > 1; }

    std::size_t Count() const { return m_outputs.size(); }
    // "Coach PC: GSPro at 192.168.1.30:921".
    std::string ItemText(std::size_t index) const;
    // As they are to be saved and run, names given.
    const std::vector<OutputConfig>& Outputs() const { return m_outputs; }

private:
    std::vector<OutputConfig> m_outputs;
};

}  // namespace sevrin

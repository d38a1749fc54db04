/*
 * Edits a list of outputs in memory, addressed by position. Add returns an empty string on
 * success, else the reason, and leaves the list as it was when it refuses.
 */
#include "shell/OutputsEditor.h"

#include <algorithm>
#include <utility>

#include "config/OutputConfigs.h"

namespace sevrin {

OutputsEditor::OutputsEditor(std::vector<OutputConfig> outputs)
    : m_outputs(OutputConfigs::Resolve(std::move(outputs))) {}

std::string OutputsEditor::Add(SenderKind kind, const std::string& host, const std::string& port,
                               const std::string& name) {
    // The command line's own spelling, so that the rules are the same.
    std::string text = SenderKindName(kind);
    // An empty host or port is left out with its separator, giving KIND, KIND@HOST, KIND:PORT or
    // KIND@HOST:PORT.
    if (!host.empty()) text += "@" + host;
    if (!port.empty()) text += ":" + port;
    OutputConfig config;
    std::string error;
    if (!OutputConfigs::ParseOption(text, config, error)) return error;
    config.name = name;
    config.source.clear();
    for (const OutputConfig& output : m_outputs) {
        // The parsed host and port are compared, not the text typed, and the kind plays no part:
        // two kinds cannot share one address.
        if (output.Host() == config.Host() && output.Port() == config.Port()) {
            return output.name + " sends to " + config.Address() + " already";
        }
        if (!name.empty() && output.name == name) return "another output is called " + name;
    }
    // Resolve is run over the whole list with the new entry in it, not over that entry alone.
    std::vector<OutputConfig> next = m_outputs;
    next.push_back(config);
    m_outputs = OutputConfigs::Resolve(std::move(next));
    return {};
}

bool OutputsEditor::Remove(std::size_t index) {
    if (!CanRemove() || index >= m_outputs.size()) return false;
    // Later outputs move down by one, so an index held from before the removal may name another
    // output.
    m_outputs.erase(m_outputs.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

std::string OutputsEditor::ItemText(std::size_t index) const {
    if (index >= m_outputs.size()) return {};
    const OutputConfig& output = m_outputs[index];
    return output.name + ": " + SenderKindDisplayName(output.kind) + " at " + output.Address();
}

}  // namespace sevrin

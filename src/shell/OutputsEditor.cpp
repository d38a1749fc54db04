#include "shell/OutputsEditor.h"

#include <algorithm>
#include <utility>

#include "config/OutputSpecs.h"

namespace sevrin {

OutputsEditor::OutputsEditor(std::vector<OutputSpec> outputs)
    : m_outputs(OutputSpecs::Resolve(std::move(outputs))) {}

std::string OutputsEditor::Add(SenderKind kind, const std::string& host, const std::string& port,
                               const std::string& name) {
    // The command line's own spelling, so that the rules are the same.
    std::string text = SenderKindName(kind);
    if (!host.empty()) text += "@" + host;
    if (!port.empty()) text += ":" + port;
    OutputSpec spec;
    std::string error;
    if (!OutputSpecs::ParseOption(text, spec, error)) return error;
    spec.name = name;
    spec.source.clear();
    for (const OutputSpec& output : m_outputs) {
        if (output.Host() == spec.Host() && output.Port() == spec.Port()) {
            return output.name + " sends to " + spec.Address() + " already";
        }
        if (!name.empty() && output.name == name) return "another output is called " + name;
    }
    std::vector<OutputSpec> next = m_outputs;
    next.push_back(spec);
    m_outputs = OutputSpecs::Resolve(std::move(next));
    return {};
}

bool OutputsEditor::Remove(std::size_t index) {
    if (!CanRemove() || index >= m_outputs.size()) return false;
    m_outputs.erase(m_outputs.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

std::string OutputsEditor::ItemText(std::size_t index) const {
    if (index >= m_outputs.size()) return {};
    const OutputSpec& output = m_outputs[index];
    return output.name + ": " + SenderKindDisplayName(output.kind) + " at " + output.Address();
}

}  // namespace sevrin

#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "config/OutputConfig.h"

namespace sevrin {

// The outputs as the settings file ("outputs") and the command line
// (--output) write them, and the rules that make one list of them.
class OutputConfigs {
public:
    // SIM[@HOST][:PORT][=NAME], e.g. "gspro@192.168.1.30:921=Coach PC". False
    // with a phrase saying what is wrong.
    static bool ParseOption(const std::string& text, OutputConfig& config, std::string& error);
    // One entry of "outputs": {"simulator": KIND, "host": IPV4, "port": N,
    // "name": TEXT}, host, port and name optional. False with a phrase that
    // names the member and no value (the file holds secrets).
    static bool FromJson(const nlohmann::json& entry, OutputConfig& config, std::string& problem);
    // As the settings file keeps them; a default name is left out.
    static nlohmann::ordered_json ToJson(const std::vector<OutputConfig>& configs);

    // One list: an entry that would connect to the same address as an
    // earlier one is skipped with one stderr line naming both; the unnamed
    // get the simulator's display name, numbered from 2 when it is taken
    // ("GSPro", "GSPro 2"). A resolved list comes back as it was.
    static std::vector<OutputConfig> Resolve(std::vector<OutputConfig> configs);
    // The entry as the lines name it.
    static std::string Describe(const OutputConfig& config, std::size_t index);
    // The name an unnamed output of this kind gets beside these names.
    static std::string DefaultName(SenderKind kind, const std::vector<std::string>& taken);
};

}  // namespace sevrin

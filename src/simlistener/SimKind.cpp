/*
 * Maps each simulator kind to its command-line name and default port. ParseSimKind searches by way
 * of SimKindName, so a name is written in one place only.
 */
#include "simlistener/SimKind.h"

namespace sevrin {

bool ParseSimKind(const std::string& text, SimKind& kind) {
    // A new kind must be added to this list too, or its name is never recognised.
    for (SimKind k : {SimKind::GSPro, SimKind::ProTee, SimKind::E6, SimKind::CreativeGolf}) {
        if (text == SimKindName(k)) {
            kind = k;
            return true;
        }
    }
    return false;
}

std::string SimKindName(SimKind kind) {
    switch (kind) {
        case SimKind::GSPro:
            return "gspro";
        case SimKind::ProTee:
            return "protee";
        case SimKind::E6:
            return "e6";
        case SimKind::CreativeGolf:
            return "creativegolf";
    }
    return "";
}

uint16_t DefaultSimPort(SimKind kind) {
    switch (kind) {
        case SimKind::GSPro:
            return 921;
        case SimKind::ProTee:
            return 9090;
        case SimKind::E6:
            return 2483;
        case SimKind::CreativeGolf:
            return 4356;
    }
    return 0;
}

}  // namespace sevrin

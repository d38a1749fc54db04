/*
 * Builds a row's name from its time cell, '#' and the number sent, else the device's shot id if
 * any.
 */
#include "history/ShotRecord.h"

#include "history/CsvFormat.h"
#include "history/ShotTime.h"

namespace sevrin {

std::string ShotRecord::Id() const {
    std::string id = ShotTime::FormatLocal(localMs);
    id += '#';
    if (number >= 0) {
        id += CsvFormat::Digits(number);
    } else if (shot >= 0) {
        id += CsvFormat::Digits(shot);
    }
    return id;
}

}  // namespace sevrin

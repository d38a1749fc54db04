/*
 * Sends the text and its newline in one fwrite, then empties stdio's buffer at once.
 */
#include "platform/StandardStream.h"

namespace sevrin::platform {

void WriteStandardStream(std::FILE* stream, const std::string& line) {
    std::string whole = line;
    whole += '\n';
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}

}  // namespace sevrin::platform

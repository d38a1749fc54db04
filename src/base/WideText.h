#pragma once

#include <string>

namespace sevrin {

// UTF-8 for the log lines from the adapters' wide texts (UTF-32 where wchar_t
// has 32 bits, UTF-16 where it has 16). Invalid code units become U+FFFD.
std::string WideToUtf8(const std::wstring& text);

// The reverse; invalid UTF-8 sequences become U+FFFD.
std::wstring Utf8ToWide(const std::string& text);

// Lower case as the C library's towlower has it, for comparing names
// letters in either case.
std::wstring LowerCase(std::wstring text);

}  // namespace sevrin

// The environment variables that tune the modules (MEXTOOLBOX_SIMD,
// MEXTOOLBOX_HUGEPAGES). Their values are words compared without regard to case
// ("OFF", "Off" and "off" alike); a value a variable does not know is ignored, as if
// the variable were unset.
#pragma once

#include <cctype>
#include <cstdlib>

namespace settings {

// Whether `text` is `word` (lower case) in any mix of cases.
inline bool sameWord(const char* text, const char* word) {
    for (; *text != '\0' && *word != '\0'; ++text, ++word)
        if (std::tolower(static_cast<unsigned char>(*text)) != *word) return false;
    return *text == '\0' && *word == '\0';
}

// Whether the environment variable `name` is set to `word`.
inline bool isSetTo(const char* name, const char* word) {
    const char* value = std::getenv(name);
    return value != nullptr && sameWord(value, word);
}

}  // namespace settings

#pragma once
// Shared by the fuzz targets: a property that does not hold is a finding, so it
// stops the run the way a sanitizer report does and leaves the input behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

namespace fuzzing {

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The first byte chooses a variant, the rest is the input proper.
inline unsigned TakeSelector(std::string_view& text) {
    if (text.empty()) return 0;
    unsigned s = static_cast<unsigned char>(text.front());
    text.remove_prefix(1);
    return s;
}

}  // namespace fuzzing

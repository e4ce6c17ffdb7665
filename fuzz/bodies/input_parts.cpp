/*
 * Cuts an input at its separators into views of the caller's bytes, which must outlive them; with
 * three parts wanted, one separator gives two filled parts and an empty third.
 */
#include "fuzz/bodies/input_parts.h"

namespace cbk::fuzz {

std::vector<std::string_view> inputParts(const std::uint8_t* data, std::size_t size,
                                         std::size_t count) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const std::size_t at = rest.find(partSeparator);
        if (at == std::string_view::npos) break;
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + partSeparator.size());
    }
    parts.push_back(rest);
    parts.resize(count);
    return parts;
}

}  // namespace cbk::fuzz

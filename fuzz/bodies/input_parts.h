#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cbk::fuzz {

/// Separates the files that one input lays out, where a target takes more than one.
inline constexpr std::string_view partSeparator = "\n--8<--\n";

/// The input cut at its first `count - 1` separators into `count` parts; the last part takes
/// the rest, and parts the input lacks are empty.
std::vector<std::string_view> inputParts(const std::uint8_t* data, std::size_t size,
                                         std::size_t count);

}  // namespace cbk::fuzz

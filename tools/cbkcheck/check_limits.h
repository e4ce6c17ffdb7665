#pragma once

#include <cstddef>

// The check's bounds: how much it tells and reads.

namespace cbkcheck {

// The caps on what the check tells and follows, all in one place.

/// Of a kind of fault in one file, the first few are told one by one, then their number.
constexpr std::size_t faultsTold = 5;

/// The alias lines of each book whose targets are looked up with the server's look-up.
constexpr std::size_t aliasesFollowed = 1000;

/// The lines of a small text file (settings, host configuration, texts) kept to name lines
/// by, and of each line its first characters.
constexpr std::size_t mostTextLines = 100000;
constexpr std::size_t keptLineLength = 4096;

}  // namespace cbkcheck

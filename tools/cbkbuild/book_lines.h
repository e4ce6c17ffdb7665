#pragma once

// What a line of a book must be and where the books lie: the checks every line passes before
// it is written (`BookFile` writes them), the US callbook's six-character key, and the paths
// of the books and the US index under an output root.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "callbook/book_order.h"

namespace cbkbuild {

/// The longest book line, its LF included: the server's bisection relies on it.
constexpr std::size_t longestBookLine = 255;

/// Where each file lies under the output root; the server finds them ignoring case.
std::filesystem::path bookPathUnder(const std::filesystem::path& root, cbk::CallbookKind kind);
std::filesystem::path usIndexPathUnder(const std::filesystem::path& root);

/// The six-character key of an upper-case call sign the US callbook can hold (prefix of one
/// or two letters, one digit, a suffix of one to three letters, and no first letter that the
/// server sends to a DX book) when the key spells the call sign out whole; otherwise nothing.
/// The server's key takes no more than three suffix letters and ignores what follows: a call
/// sign the key does not spell out would be found under another one. Lower case has no key.
std::optional<std::string> usCallbookKey(std::string_view callsign);

/// Why `line` cannot be a line of the book of `kind`, or nothing when it can. A line begins
/// with its key and a comma: for the US callbook the six-character key (K1ABC as "K 1ABC"),
/// for a DX book the upper-case callsign, whose first letter routes it to that book. A line
/// with exactly one comma is an alias line, whose target is 1 to 6 letters and digits.
std::optional<std::string> lineProblem(cbk::CallbookKind kind, std::string_view line);

/// A US record line whose field 0 holds the callsign as written (k1abc) with field 0 turned
/// into its six-character key; nothing when the callsign has no key that spells it out.
std::optional<std::string> withUsKey(std::string_view line);

}  // namespace cbkbuild

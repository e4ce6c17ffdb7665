#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cbkbuild/source_file.h"

// Licence data read from inside its zip as downloaded.

namespace cbkbuild {

/// Whether this cbkbuild was built with libzip and so reads licence data zipped as downloaded.
inline constexpr bool zipInputBuilt = CBKBUILD_ZIP_INPUT != 0;

/// The largest file inside a zip that is read: real licence data holds a few hundred MB.
constexpr std::uint64_t mostZipMemberBytes = std::uint64_t(1) << 30;

/// The files `names` inside `zip`, found ignoring case and folders, in that order, read through
/// libzip as they are inflated. Reports and returns nothing when the zip cannot be opened or
/// lacks one of them (`needed` says what the zip should hold). Built without libzip, it
/// reports that, with the two ways on, and returns nothing.
std::optional<std::vector<SourceInput>> openZipInputs(const std::filesystem::path& zip,
                                                      const std::vector<std::string>& names,
                                                      std::string_view needed);

/// Whether `source` is to be read as a zip: its name ends in ".zip", or it is a plain file.
bool looksLikeZip(const std::filesystem::path& source);

}  // namespace cbkbuild

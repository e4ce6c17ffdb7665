#pragma once

#include <filesystem>
#include <optional>

#include "cbkbuild/uls_reader.h"

namespace cbkbuild {

/// Whether this cbkbuild was built with libzip and so reads a dump's zip as downloaded.
inline constexpr bool zipInputBuilt = CBKBUILD_ZIP_INPUT != 0;

/// The record files EN.dat, AM.dat and HD.dat inside the dump's zip, found ignoring case and
/// folders, read through libzip as they are inflated. Reports and returns nothing when the zip
/// cannot be opened or lacks one of them. Built without libzip, it reports that, with the two
/// ways on, and returns nothing.
std::optional<DumpFiles> openDumpZip(const std::filesystem::path& zip);

}  // namespace cbkbuild

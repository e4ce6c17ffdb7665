#pragma once

#include <filesystem>
#include <optional>

#include "cbkbuild/uls_reader.h"

namespace cbkbuild {

/// The record files EN.dat, AM.dat and HD.dat inside the dump's zip, found ignoring case and
/// folders, read through libzip as they are inflated. Reports and returns nothing when the zip
/// cannot be opened or lacks one of them.
std::optional<DumpFiles> openDumpZip(const std::filesystem::path& zip);

}  // namespace cbkbuild

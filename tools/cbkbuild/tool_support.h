#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/charset.h"

namespace cbkbuild {

/// One line of a readable list: its number in the file and its comma-separated fields, each
/// with the blanks around it removed.
struct ListLine {
    std::size_t number = 0;
    std::vector<std::string> fields;
};

/// Reads a readable list: blank lines and lines that begin with "#" are passed over; CR LF and
/// LF line ends are both taken. Reports and returns nothing when the file cannot be read.
std::optional<std::vector<ListLine>> readList(const std::filesystem::path& path);

/// The value after `--name` among the arguments, or nothing.
std::optional<std::string_view> optionValue(Arguments arguments, std::string_view name);
bool hasOption(Arguments arguments, std::string_view name);
/// The words that are neither options nor their values.
std::vector<std::string_view> positionalWords(Arguments arguments);

/// Writes `bytes` to a temporary name beside `path` and renames it into place when the whole
/// file is written, so that a failed build never leaves a half-written file there. Creates the
/// folders. Reports and returns false on failure.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

/// The charset of `--charset`, ASCII when it is not given; nothing (reported) for an unknown
/// name.
std::optional<Charset> charsetOption(Arguments arguments);

/// For the BBS's own files: true when none of `paths` exists or `--force` is among the
/// arguments; otherwise reports each one that exists and returns false.
bool mayReplaceBbsFiles(Arguments arguments, std::initializer_list<std::filesystem::path> paths);

/// `text` with ASCII letters in upper case; other bytes stay.
std::string upperCased(std::string_view text);

/// "cbkbuild: " and the message on standard error.
void reportError(std::string_view message);
/// "cbkbuild: FILE:LINE: " and the message on standard error.
void reportLineError(const std::filesystem::path& file, std::size_t line, std::string_view message);

}  // namespace cbkbuild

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
#include "cbkbuild/reporter.h"

// What cbkbuild's commands share: options, readable lists, control characters, reports.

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

/// The charset of `--charset`, ASCII when it is not given; nothing (reported) for an unknown
/// name.
std::optional<Charset> charsetOption(Arguments arguments);

/// For the BBS's own files: true when none of `paths` exists or `--force` is among the
/// arguments; otherwise reports each one that exists and returns false.
bool mayReplaceBbsFiles(Arguments arguments, std::initializer_list<std::filesystem::path> paths);

/// The pieces of a message, one after the other.
std::string joined(std::initializer_list<std::string_view> pieces);

/// `text` with ASCII letters in upper case; other bytes stay.
std::string upperCased(std::string_view text);

/// Whether `text`, written in `charset`, holds a control character (`controlCharacterLength`):
/// the BBS reads a line break, an ESC or a byte 26 in a reply as part of its own traffic, and
/// a terminal a C1 control such as CSI as its own command. Without a charset, for text that is
/// written byte for byte (the lists of users and stations) or not yet converted: bytes 0 to
/// 31 and 127, the server's rule, which is ASCII's.
bool holdsControlCharacter(std::string_view text, Charset charset = Charset::ascii);
/// `text` with a blank for each control character (in UTF-8 one blank for the two bytes of a
/// C1 control).
std::string controlsAsBlanks(std::string_view text, Charset charset = Charset::ascii);

/// What is said of a field whose control characters were written as blanks: `field` names it
/// as its source does, `callsign` the record or station it belongs to.
std::string controlCharactersMessage(std::string_view field, std::string_view callsign);
/// The count of such fields, for the summary: "2 fields with control characters, ...".
std::string controlCharactersCount(std::size_t fields);

/// The fields of one file that are written with blanks for their control characters. The
/// first `shown::cleanedFieldsPerFile` are told one by one through the reporter with the file
/// and line; `printCount` then gives their number, for the summary.
class CleanedFields {
  public:
    /// `charset` is the one the values are written in (`holdsControlCharacter`).
    CleanedFields(Reporter& reporter, std::filesystem::path file, Charset charset = Charset::ascii)
        : reporter_(reporter), file_(std::move(file)), charset_(charset) {}

    /// `value` with blanks for its control characters; when it held any, the field is told or
    /// counted.
    std::string cleaned(std::string_view value, std::size_t line, std::string_view field,
                        std::string_view callsign);
    /// The count on standard output, when any field was cleaned.
    void printCount() const;

  private:
    Reporter& reporter_;
    std::filesystem::path file_;
    Charset charset_;
    std::size_t count_ = 0;
};

// What is told before a build's progress line can be shown (its options, its inputs opened, its
// tree made ready) or after it is gone. While a build runs its reports go through its
// `Reporter`, which clears the line first.

/// "cbkbuild: " and the message on standard error.
void reportError(std::string_view message);
/// "cbkbuild: FILE:LINE: " and the message on standard error.
void reportLineError(const std::filesystem::path& file, std::size_t line, std::string_view message);

}  // namespace cbkbuild

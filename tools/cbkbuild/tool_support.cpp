/*
 * Turns a command's words and its readable lists into values, and words the messages about them.
 * The option functions each scan the whole argument list on their own and keep nothing between
 * calls. The list reader and the charset option report their own errors and then hand back an
 * empty optional, so the caller only has to stop. Control characters are handled by a test and a
 * blanking that take the same charset. CleanedFields joins the two for one file and counts what it
 * cleaned, so its count is complete only after the last value has passed through it.
 */
#include "cbkbuild/tool_support.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/ascii.h"

namespace cbkbuild {

namespace {

// Takes off blanks and tabs but not a CR, which readList removes first. Text of nothing but blanks
// gives an empty string: the first loop brings start up to end and the second has nothing to do.
std::string trimmed(std::string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return std::string(text.substr(start, end - start));
}

}  // namespace

std::optional<std::vector<ListLine>> readList(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reportError("cannot open " + path.string());
        return std::nullopt;
    }
    std::vector<ListLine> lines;
    std::string text;
    std::size_t number = 0;
    while (std::getline(in, text)) {
        ++number;
        // The file is opened in binary, so the CR of a CR LF line end is still there after
        // getline.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::string content = trimmed(text);
        // The trimmed line is tested, so an indented "#" begins a comment too. Lines passed over
        // here are already counted, which keeps the numbers those of the file.
        if (content.empty() || content.front() == '#') continue;
        ListLine line;
        line.number = number;
        std::size_t at = 0;
        // Cuts at each comma, with no quoting, so three commas give four fields: "a, ,b," becomes
        // "a", "", "b" and "".
        for (;;) {
            const std::size_t comma = text.find(',', at);
            line.fields.push_back(trimmed(std::string_view(text).substr(
                at, comma == std::string::npos ? std::string::npos : comma - at)));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        lines.push_back(std::move(line));
    }
    // The loop ends alike at the end of the file and on a read error. Without this test the lines
    // read before an error would pass for the whole list.
    if (in.bad()) {
        reportError("cannot read " + path.string());
        return std::nullopt;
    }
    return lines;
}

std::optional<std::string_view> optionValue(Arguments arguments, std::string_view name) {
    // Stops one word short of the end, so a name given last has no value and yields nothing. The
    // first of several wins: "--keep 2 --keep 5" gives "2".
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == name) return arguments[i + 1];
    }
    return std::nullopt;
}

bool hasOption(Arguments arguments, std::string_view name) {
    for (const std::string_view word : arguments) {
        if (word == name) return true;
    }
    return false;
}

std::vector<std::string_view> positionalWords(Arguments arguments) {
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i].starts_with("--")) {
            // Other "--" words are taken to have a value, which is skipped with them: "--keep 3
            // --force a.txt" leaves "a.txt". A new option without a value must be added to this
            // list, or the word after it is lost.
            if (arguments[i] != "--help" && arguments[i] != "--force" &&
                arguments[i] != "--quiet" && arguments[i] != "--no-wait")
                ++i;  // its value
            continue;
        }
        words.push_back(arguments[i]);
    }
    return words;
}

bool mayReplaceBbsFiles(Arguments arguments, std::initializer_list<std::filesystem::path> paths) {
    if (hasOption(arguments, "--force")) return true;
    bool free = true;
    for (const std::filesystem::path& path : paths) {
        std::error_code error;
        // The link itself is looked at, not its target, so a dangling link counts as an existing
        // file.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) continue;
        reportError(
            path.string() +
            " exists and is the BBS's own file: left as it is (give --force to replace it)");
        free = false;
    }
    return free;
}

std::optional<Charset> charsetOption(Arguments arguments) {
    const auto name = optionValue(arguments, "--charset");
    if (!name) return Charset::ascii;
    const auto charset = charsetNamed(*name);
    if (!charset)
        reportError("unknown charset '" + std::string(*name) +
                    "': give ascii, utf-8, latin1 or cp437");
    return charset;
}

std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces)
        text += piece;
    return text;
}

std::string upperCased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = cbk::toAsciiUpper(c);
    return out;
}

bool holdsControlCharacter(std::string_view text, Charset charset) {
    // Only latin1 and utf-8 have control characters beyond the server's, and only in bytes of
    // 128 and above: the rest is the server's plain test, which every book line meets.
    if (charset != Charset::latin1 && charset != Charset::utf8)
        return cbk::holdsControlCharacter(text);
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool plain = static_cast<unsigned char>(text[at]) < 0x80;
        if (plain ? cbk::isControlCharacter(text[at])
                  : controlCharacterLength(text.substr(at), charset) > 0)
            return true;
    }
    return false;
}

std::string controlsAsBlanks(std::string_view text, Charset charset) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::size_t control = controlCharacterLength(text.substr(at), charset);
        out += control > 0 ? ' ' : text[at];
        // Steps over the rest of a longer control character: one of two bytes at 4 moves to 5 here
        // and to 6 by the loop.
        at += control > 0 ? control - 1 : 0;
    }
    return out;
}

std::string controlCharactersMessage(std::string_view field, std::string_view callsign) {
    // The callsign may hold them too; they are not written to the terminal.
    return std::string(field) + " of " + controlsAsBlanks(callsign) +
           " holds control characters: each written as a blank";
}

std::string controlCharactersCount(std::size_t fields) {
    return std::to_string(fields) + (fields == 1 ? " field" : " fields") +
           " with control characters, each written as a blank";
}

std::string CleanedFields::cleaned(std::string_view value, std::size_t line, std::string_view field,
                                   std::string_view callsign) {
    if (!holdsControlCharacter(value, charset_)) return std::string(value);
    // The count goes on past the limit, as printCount needs the full number. The callsign is
    // blanked here in the file's charset because controlCharactersMessage applies only the ASCII
    // rule, which would let a C1 control through.
    if (++count_ <= shown::cleanedFieldsPerFile)
        reporter_.lineError(file_, line,
                            controlCharactersMessage(field, controlsAsBlanks(callsign, charset_)));
    return controlsAsBlanks(value, charset_);
}

void CleanedFields::printCount() const {
    if (count_ == 0) return;
    std::string text = controlCharactersCount(count_);
    if (count_ > shown::cleanedFieldsPerFile)
        text += " (the first " + std::to_string(shown::cleanedFieldsPerFile) + " are told above)";
    reporter_.summary(text);
}

void reportError(std::string_view message) {
    // A string_view need not end in a zero byte, so its length is passed along.
    std::fprintf(stderr, "cbkbuild: %.*s\n", int(message.size()), message.data());
}

void reportLineError(const std::filesystem::path& file, std::size_t line,
                     std::string_view message) {
    std::fprintf(stderr, "cbkbuild: %s:%zu: %.*s\n", file.string().c_str(), line,
                 int(message.size()), message.data());
}

}  // namespace cbkbuild

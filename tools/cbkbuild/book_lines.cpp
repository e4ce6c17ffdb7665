/*
 * Decides whether a line may stand in a book and says in words why not, makes the US key, and
 * builds the file paths. `lineProblem` asks its questions in order (bytes, length, first comma,
 * key, alias target) and returns the first problem only. `usCallbookKey` both makes a key for
 * `withUsKey` and judges one for `keyProblem`, so the two cannot disagree on what a key looks
 * like. Nothing here keeps state between calls.
 */
#include "cbkbuild/book_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "callbook/book_order.h"
#include "cbkbuild/tool_support.h"
#include "common/ascii.h"

namespace cbkbuild {

namespace {

using cbk::CallbookKind;

constexpr std::size_t usKeyLength = 6;
constexpr std::size_t longestCallsign = 6;
constexpr char endOfDataMark = 26;

std::string_view keyOf(std::string_view line) {
    return line.substr(0, line.find(','));
}

bool isLettersAndDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), cbk::isAsciiAlnum);
}

// A US key is checked by a round trip: "K 1ABC" loses its blanks, K1ABC gives the key "K 1ABC"
// again, and the two match. "K1ABC " has six characters too but comes back as "K 1ABC", so it is
// refused.
std::optional<std::string> keyProblem(CallbookKind kind, std::string_view key) {
    const auto shown = [key] { return joined({"'", key, "'"}); };
    if (kind == CallbookKind::US) {
        std::string spelled;
        for (const char c : key) {
            if (c != ' ') spelled += c;
        }
        const auto formed = usCallbookKey(spelled);
        if (key.size() != usKeyLength || !formed || *formed != key) {
            return joined({"key ", shown(), " is not the six-character key of a US callsign"});
        }
        return std::nullopt;
    }
    if (key.empty() || key.size() > longestCallsign || !isLettersAndDigits(key) ||
        upperCased(key) != key) {
        return joined({"callsign ", shown(), " must be 1 to 6 upper-case letters and digits"});
    }
    if (cbk::chooseCallbook(key) != kind) {
        return joined({"callsign ", shown(), " is not looked up in this book"});
    }
    return std::nullopt;
}

// Whether a byte of `line` is below 0x20, eight bytes at a time.
bool holdsByteBelowBlank(std::string_view line) {
    constexpr std::uint64_t blanks = 0x2020202020202020ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::size_t at = 0;
    for (; at + 8 <= line.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, line.data() + at, 8);
        // A byte below 0x20 borrows and sets its high bit: 0x09 - 0x20 gives 0xE9. `~word` drops
        // bytes from 0x80 up, which have that bit anyway. A borrow can mark a neighbouring byte
        // wrongly, but only where a true hit started it, so the yes or no for the word holds.
        if (((word - blanks) & ~word & highs) != 0) return true;
    }
    for (; at < line.size(); ++at) {
        if (static_cast<unsigned char>(line[at]) < 0x20) return true;
    }
    return false;
}

std::optional<std::string> characterProblem(std::string_view line) {
    constexpr struct {
        char c;
        std::string_view problem;
    } refused[] = {
        {'\0', "line holds a zero byte"},
        {'\r', "line holds a CR"},
        {'\n', "line holds a LF"},
        {endOfDataMark, "line holds a byte 26, which ends a book"},
    };
    // Every line of every book comes through here: all four are below the blank, and most
    // lines hold no such byte at all.
    if (!holdsByteBelowBlank(line)) return std::nullopt;
    // Other control bytes, a tab for one, match none of the four and pass.
    for (const auto& r : refused) {
        if (line.find(r.c) != std::string_view::npos) return std::string(r.problem);
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path bookPathUnder(const std::filesystem::path& root, CallbookKind kind) {
    const cbk::BookName& name = cbk::bookName(kind);
    return root / name.folder / name.file;
}

std::filesystem::path usIndexPathUnder(const std::filesystem::path& root) {
    return root / cbk::bookName(CallbookKind::US).folder / cbk::usIndexFile;
}

std::optional<std::string> usCallbookKey(std::string_view callsign) {
    cbk::CallsignText key;
    if (callsign.size() > longestCallsign || cbk::chooseCallbook(callsign) != CallbookKind::US ||
        !cbk::makeUsKey(key, callsign)) {
        return std::nullopt;
    }
    std::string spelled;
    for (const char c : key.view()) {
        if (c != ' ') spelled += c;
    }
    // K1ABCD passes the length test, but its key holds only three suffix letters and spells K1ABC,
    // so it gets no key.
    if (spelled != callsign) return std::nullopt;
    return std::string(key.view());
}

std::optional<std::string> lineProblem(CallbookKind kind, std::string_view line) {
    if (auto problem = characterProblem(line)) return problem;
    // The added one is the LF: 254 characters fit, 255 do not.
    if (line.size() + 1 > longestBookLine) {
        return joined({"line has ", std::to_string(line.size()), " characters; at most ",
                       std::to_string(longestBookLine - 1), " fit"});
    }
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) return std::string("line has no comma after its key");
    if (auto problem = keyProblem(kind, line.substr(0, comma))) return problem;
    // No second comma makes it an alias line; the target may be in either case but not empty.
    if (line.find(',', comma + 1) == std::string_view::npos) {
        const std::string_view target = line.substr(comma + 1);
        if (target.empty() || target.size() > longestCallsign || !isLettersAndDigits(target)) {
            return joined({"alias target '", target, "' must be 1 to 6 letters and digits"});
        }
    }
    return std::nullopt;
}

std::optional<std::string> withUsKey(std::string_view line) {
    const std::string_view callsign = keyOf(line);
    const auto key = usCallbookKey(upperCased(callsign));
    if (!key) return std::nullopt;
    // The rest begins at the comma and is kept as it is: "k1abc,X" becomes "K 1ABC,X". Without a
    // comma the key stands alone, which `lineProblem` then refuses.
    return *key + std::string(line.substr(callsign.size()));
}

}  // namespace cbkbuild

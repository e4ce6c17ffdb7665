/*
 * Picks a callsign's book, forms its US key and ranks keys against book lines. compareKey sends
 * both sides through sortKeyOf, so key and line are rearranged alike before their bytes are
 * compared. makeUsKey pads its result to the six fixed columns that the US branch of sortKeyOf
 * picks from. Nothing is kept between calls.
 */
#include "callbook/book_order.h"

#include "common/ascii.h"

namespace cbk {

namespace {

constexpr char keyBlank = ' ';

// The key's positions, counted from 0, in the order they are compared: 3, 4, 5 the suffix, 2
// the digit, 0 and 1 the prefix.
constexpr std::size_t usSortedPositions[sortKeyLength] = {3, 4, 5, 2, 0, 1};

char characterAt(std::string_view text, std::size_t i) {
    return i < text.size() ? text[i] : '\0';
}

}  // namespace

CallbookKind chooseCallbook(std::string_view callsign) {
    switch (callsign.empty() ? '\0' : callsign.front()) {
        case 'G':
            return CallbookKind::UK;
        case 'I':
            return CallbookKind::ITALY;
        case 'V':
            return CallbookKind::CANADA;
        default:
            return CallbookKind::US;
    }
}

bool makeUsKey(CallsignText& key, std::string_view callsign) {
    key.clear();
    // Past the callsign's end every character reads as the end mark.
    const auto at = [callsign](std::size_t i) { return i < callsign.size() ? callsign[i] : '\0'; };
    char formed[6];
    if (!isAsciiLetter(at(0))) return false;
    formed[0] = toAsciiUpper(at(0));
    std::size_t suffix = 0;
    // A second letter makes a two-letter prefix, so the digit must come third: "AB1CD" gives
    // "AB1CD ". With one letter the digit moves to the third column: "K1AB" gives "K 1AB ".
    if (isAsciiLetter(at(1))) {
        if (!isAsciiDigit(at(2))) return false;
        formed[1] = toAsciiUpper(at(1));
        formed[2] = at(2);
        suffix = 3;
    } else if (isAsciiDigit(at(1))) {
        formed[1] = keyBlank;
        formed[2] = at(1);
        suffix = 2;
    } else {
        return false;
    }
    if (!isAsciiLetter(at(suffix))) return false;
    formed[3] = toAsciiUpper(at(suffix));
    for (std::size_t place = 4; place < 6; ++place) {
        const char c = at(suffix + place - 3);
        // The inner loop advances the same counter, filling the columns left over. Only the end
        // mark may cut the suffix short; other non-letters reject the callsign.
        if (c == '\0') {
            for (; place < 6; ++place)
                formed[place] = keyBlank;
            break;
        }
        if (!isAsciiLetter(c)) return false;
        formed[place] = toAsciiUpper(c);
    }
    // Assigned only after every check has passed, so a rejected callsign leaves the key cleared.
    // `formed` has no end mark, hence the explicit length.
    key.assign(std::string_view(formed, sizeof formed));
    return true;
}

SortKey sortKeyOf(CallbookKind kind, std::string_view text) {
    SortKey key{};
    if (kind == CallbookKind::US) {
        // "K 1AB " becomes "AB 1K ": suffix, digit, then prefix.
        for (std::size_t i = 0; i < sortKeyLength; ++i)
            key.bytes[i] = characterAt(text, usSortedPositions[i]);
        return key;
    }
    for (std::size_t i = 0; i < sortKeyLength && i < text.size(); ++i) {
        // The bytes from here on keep their zero, so "G3AB," sorts before "G3ABC,".
        if (text[i] == ',' || text[i] == '\0') break;
        key.bytes[i] = text[i];
    }
    return key;
}

int compareKey(CallbookKind kind, std::string_view key, std::string_view line) {
    const SortKey left = sortKeyOf(kind, key);
    const SortKey right = sortKeyOf(kind, line);
    for (std::size_t i = 0; i < sortKeyLength; ++i) {
        // Where char is signed, bytes above 127 would otherwise sort before the letters.
        const auto l = static_cast<unsigned char>(left.bytes[i]);
        const auto r = static_cast<unsigned char>(right.bytes[i]);
        if (l != r) return int(l) - int(r);
        // Both bytes are zero here. Stopping matters for short US texts: "K 1A" and "W 2A" compare
        // equal, because the zero after "A" comes before digit and prefix.
        if (l == 0) return 0;
    }
    return 0;
}

}  // namespace cbk

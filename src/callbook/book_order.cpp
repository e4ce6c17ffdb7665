/*
 * Picks the book for a callsign, forms the six-character US key and compares a key with a book
 * line or index entry. For a US look-up the result of makeUsKey is what compareKey expects as its
 * key; for the other books the upper-cased callsign serves as the key itself. compareKey lays both
 * sides out in two six-byte arrays, so that compareTexts serves either sort order. Nothing is kept
 * between calls.
 */
#include "callbook/book_order.h"

#include "common/ascii.h"

namespace cbk {

namespace {

constexpr char keyBlank = ' ';

constexpr std::size_t comparedLength = 6;
// Key positions 4, 5, 6, 3, 1, 2, counted from 0.
constexpr std::size_t usKeyOrder[comparedLength] = {3, 4, 5, 2, 0, 1};

// The cast makes bytes above 127 sort after ASCII even where char is signed.
unsigned char characterAt(std::string_view text, std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// Compares two six-character texts the way strncmp does: up to the first difference or the
// first zero byte.
int compareTexts(const unsigned char (&left)[comparedLength],
                 const unsigned char (&right)[comparedLength]) {
    for (std::size_t i = 0; i < comparedLength; ++i) {
        if (left[i] != right[i]) return int(left[i]) - int(right[i]);
        if (left[i] == 0) return 0;
    }
    return 0;
}

}  // namespace

CallbookKind chooseCallbook(std::string_view callsign) {
    // front() on an empty view is undefined, so the empty callsign is turned into a zero character
    // first.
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
        // place - 3 is 1, then 2: the suffix's second and third letters. "W1AW" has its suffix at
        // 2, so at(3) gives 'W', at(4) the end mark, and the key becomes "W 1AW ".
        const char c = at(suffix + place - 3);
        if (c == '\0') {
            for (; place < 6; ++place)
                formed[place] = keyBlank;
            break;
        }
        if (!isAsciiLetter(c)) return false;
        formed[place] = toAsciiUpper(c);
    }
    key.assign(std::string_view(formed, sizeof formed));
    return true;
}

int compareKey(CallbookKind kind, std::string_view key, std::string_view line) {
    unsigned char keyText[comparedLength];
    unsigned char lineText[comparedLength];
    if (kind == CallbookKind::US) {
        // The key "W 1AW " is laid out as "AW 1W ", which gives the suffix the most weight.
        for (std::size_t i = 0; i < comparedLength; ++i) {
            keyText[i] = characterAt(key, usKeyOrder[i]);
            lineText[i] = characterAt(line, usKeyOrder[i]);
        }
    } else {
        bool ended = false;
        for (std::size_t i = 0; i < comparedLength; ++i) {
            keyText[i] = characterAt(key, i);
            const unsigned char c = ended ? 0 : characterAt(line, i);
            ended = ended || c == 0;
            // A comma counts as the end: key "G3AB" equals line "G3AB,...", while "G3ABC" sorts
            // after it. Characters copied behind the comma do no harm, since compareTexts stops
            // there at the latest.
            lineText[i] = c == ',' ? 0 : c;
        }
    }
    return compareTexts(keyText, lineText);
}

}  // namespace cbk

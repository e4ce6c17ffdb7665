#include "callbook/line_reader.h"

#include <limits>

namespace cbk {

namespace {

constexpr std::size_t comparedLength = 6;
// Key positions 4, 5, 6, 3, 1, 2, counted from 0.
constexpr std::size_t usKeyOrder[comparedLength] = {3, 4, 5, 2, 0, 1};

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

std::int32_t readLine(BookLine& line, platform::TextFile& book) {
    const platform::Offset start = book.position;
    line.length = 0;
    line.delivered = 0;
    line.text[0] = '\0';
    line.start = start;
    const std::int64_t delivered = readCharacters(book, line.text, bookLineLimit);
    if (delivered < 0) return 0;
    line.delivered = std::size_t(delivered);
    line.exactOffsets = book.position - start == delivered;
    line.text[delivered] = '\0';
    for (std::size_t i = 0; i < std::size_t(delivered); ++i) {
        const platform::Offset reached = start + platform::Offset(i);
        if (line.text[i] == '\0') {
            seekText(book, reached);
            return 0;
        }
        if (line.text[i] == '\n') {
            const platform::Offset after = reached + 1;
            if (after > std::numeric_limits<std::int32_t>::max()) return -1;
            line.length = i + 1;
            seekText(book, after);
            return std::int32_t(after);
        }
    }
    // What a short read delivered before the data ended is the book's last line, though no LF
    // ends it.
    const bool lastLine = delivered > 0 && std::size_t(delivered) < bookLineLimit && book.endOfData;
    const platform::Offset after = start + delivered;
    if (!lastLine || after > std::numeric_limits<std::int32_t>::max()) return -1;
    line.length = std::size_t(delivered);
    seekText(book, after);
    return std::int32_t(after);
}

bool wholeLineAfter(const BookLine& read, std::string_view& line) {
    return wholeLineAt(read, read.length, line);
}

bool wholeLineAt(const BookLine& read, std::size_t from, std::string_view& line) {
    if (read.length == 0 || from > read.delivered) return false;
    const std::string_view following(read.text + from, read.delivered - from);
    const std::size_t end = following.find('\n');
    if (end == std::string_view::npos) return false;
    if (following.substr(0, end).find('\0') != std::string_view::npos) return false;
    line = following.substr(0, end + 1);
    return true;
}

int compareKey(CallbookKind kind, std::string_view key, std::string_view line) {
    unsigned char keyText[comparedLength];
    unsigned char lineText[comparedLength];
    if (kind == CallbookKind::US) {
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
            lineText[i] = c == ',' ? 0 : c;
        }
    }
    return compareTexts(keyText, lineText);
}

}  // namespace cbk

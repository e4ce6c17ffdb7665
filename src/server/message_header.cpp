/*
 * Finds in a header line the station that its reply goes to. Two of the functions split the line
 * into blank-separated words and choose the sender by position; the third checks the characters of
 * a sender already taken. Nothing is kept between calls.
 */
#include "server/message_header.h"

#include "common/ascii.h"

namespace cbk {

namespace {

constexpr std::size_t wordsUsed = 6;

// The first six white-space-delimited words of the line; missing ones are empty.
void splitWords(std::string_view line, std::string_view (&words)[wordsUsed]) {
    std::size_t at = 0;
    for (std::string_view& word : words) {
        while (at < line.size() && isWhiteSpace(line[at]))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != '\0' && !isWhiteSpace(line[at]))
            ++at;
        word = line.substr(start, at - start);
    }
}

}  // namespace

bool parseHeader(std::string_view line, HeaderPlace place, TextBuffer<80>& sender) {
    std::string_view words[wordsUsed];
    splitWords(line.substr(0, line.find('\0')), words);
    const std::string_view first = words[0];
    // Keeps the two letter reads below inside the word.
    if (first.size() < 2) return false;
    const auto letter = [&](std::size_t i) {
        return place == HeaderPlace::first ? toAsciiUpper(first[i]) : first[i];
    };
    if (letter(0) != 'S' || letter(1) != 'P') return false;
    // "SP CBKSRV < K1ABC" gives the fourth word, K1ABC; "SP CBKSRV @ HB9 < K1ABC" gives the sixth.
    const bool routed = words[2].starts_with('@') && !words[5].empty();
    sender.assign(routed ? words[5] : words[3]);
    return true;
}

bool holdsWholeSender(std::string_view piece) {
    std::string_view words[wordsUsed];
    splitWords(piece, words);
    const std::string_view sender = words[2].starts_with('@') ? words[5] : words[3];
    if (sender.empty()) return false;
    // The words are views into `piece`, so the pointer difference is an offset in it. A sender
    // that touches the piece's end may go on past it, so it does not count as whole.
    const std::size_t end = std::size_t(sender.data() - piece.data()) + sender.size();
    return end < piece.size() && isWhiteSpace(piece[end]);
}

bool isAnswerableSender(std::string_view sender) {
    for (const char c : sender) {
        if (!isAsciiAlnum(c) && c != '-') return false;
    }
    return true;
}

}  // namespace cbk

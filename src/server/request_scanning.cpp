/*
 * Scans request lines for callsign tokens and reply routes. Callsigns are taken from the front of
 * a text, one per call, and the text shrinks until a word breaks the form. A title's route has to
 * be taken before its callsigns, since taking it cuts the title at the "@".
 */
#include "server/request_scanning.h"

#include "common/ascii.h"

namespace cbk {

namespace {

constexpr std::size_t minTokenLength = 4;
constexpr std::size_t maxTokenLength = 6;
constexpr std::size_t maxRLineRoute = 6;

bool isTokenShape(std::size_t length, int digits) {
    return length >= minTokenLength && length <= maxTokenLength && (digits == 1 || digits == 2);
}

template <std::size_t Size>
void appendUpperAlnumRun(TextBuffer<Size>& out, std::string_view text, std::size_t limit) {
    for (std::size_t i = 0; i < text.size() && isAsciiAlnum(text[i]) && out.length < limit; ++i) {
        out.append(toAsciiUpper(text[i]));
    }
}

}  // namespace

bool nextCallsignToken(ScanText& token, ScanText& text) {
    token.clear();
    const std::string_view rest = text.view();
    std::size_t at = 0;
    while (at < rest.size() && rest[at] == ' ')
        ++at;
    int digits = 0;
    for (; at < rest.size() && rest[at] != ' '; ++at) {
        const char c = rest[at];
        if (!isAsciiAlnum(c)) break;
        if (isAsciiDigit(c)) ++digits;
        token.append(toAsciiUpper(c));
    }
    // A word counts only if a blank or the end of the text follows it: "AB1CD," is refused whole,
    // not taken as "AB1CD".
    const bool wordEnded = at == rest.size() || rest[at] == ' ';
    if (!wordEnded || !isTokenShape(token.length, digits)) {
        token.clear();
        text.clear();
        return false;
    }
    // From "ab1cd xx" the token is "AB1CD " and " xx" stays; the next call finds "xx" too short
    // and empties the text, which ends the caller's loop.
    text.assign(rest.substr(at));
    token.append(' ');
    return true;
}

void collectCallsigns(ScanText& list, ScanText& line) {
    ScanText token;
    while (nextCallsignToken(token, line))
        list.append(token.view());
}

bool takeTitleRoute(ScanText& title, RouteText& route) {
    route.clear();
    const std::size_t at = title.view().find('@');
    if (at == std::string_view::npos) return false;
    std::string_view after = title.view().substr(at + 1);
    while (!after.empty() && (after.front() == '@' || after.front() == ' ')) {
        after.remove_prefix(1);
    }
    // `after` looks into the title itself, so the route is copied out before the title is cut.
    // "AB1CD @ bbs.net" gives route "BBS" and leaves "AB1CD ".
    appendUpperAlnumRun(route, after, RouteText::capacity);
    title.keep(at);
    return true;
}

bool isRLine(std::string_view line) {
    return line.size() >= 2 && line[0] == 'R' && line[1] == ':';
}

void takeRLineRoute(std::string_view line, RouteText& route) {
    route.clear();
    std::size_t at = line.find('@');
    // Without an "@" the scan starts at the end, so the route stays empty.
    if (at == std::string_view::npos) at = line.size();
    while (at < line.size() && line[at] != '\0' && !isAsciiAlnum(line[at]))
        ++at;
    appendUpperAlnumRun(route, line.substr(at), maxRLineRoute);
}

}  // namespace cbk

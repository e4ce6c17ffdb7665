#pragma once

#include <string_view>

#include "common/text_buffer.h"

// The request file's messages taken apart: titles, callsign tokens, routes.

namespace cbk {

/// A request line (at most 79 characters), a message's list of callsign tokens (each followed
/// by one blank, at most 80 characters, so a title of 79 characters keeps its last token), or
/// a token as the scan grows it.
using ScanText = TextBuffer<82>;

/// The reply route: at most 79 characters.
using RouteText = TextBuffer<80>;

/// Takes the callsign token at the front of `text` into `token`, followed by one blank: a word
/// of 4 to 6 ASCII letters and digits with 1 or 2 digits, upper-cased. On anything else the
/// token and the whole text are emptied and the result is false.
bool nextCallsignToken(ScanText& token, ScanText& text);

/// Appends every leading callsign token of `line` to `list`; the line is emptied.
void collectCallsigns(ScanText& list, ScanText& line);

/// The route after the title's first "@": the title is cut there, "@"s and blanks after it are
/// skipped and the run of letters and digits that follows, upper-cased, becomes the route.
/// False, with an empty route, when the title holds no "@".
bool takeTitleRoute(ScanText& title, RouteText& route);

/// True when the line begins with "R:" (upper case R).
bool isRLine(std::string_view line);

/// The route of an "R:" line: at most 6 letters and digits, upper-cased, after its first "@"
/// and whatever else is not a letter or digit.
void takeRLineRoute(std::string_view line, RouteText& route);

}  // namespace cbk

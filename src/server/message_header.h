#pragma once

#include <string_view>

#include "common/text_buffer.h"

// A request message's header: its sender and the route its reply takes.

namespace cbk {

enum class HeaderPlace { first, later };

/// Where a message's reply goes: the sender of the message, and the route that its title or
/// its "R:" lines give (empty when none does).
struct MessageAddress {
    TextBuffer<80> sender;
    TextBuffer<80> route;
};

/// Checks a message's header line and takes its sender: the first word must begin with "SP"
/// (upper-cased first for the file's first header only); the sender is the fourth word, or
/// the sixth when the third begins with "@" and there is a sixth. False when the line is no
/// header.
bool parseHeader(std::string_view line, HeaderPlace place, TextBuffer<80>& sender);

/// Whether `piece`, the first piece of a header line that goes on past it, holds the line's
/// whole sender: its sender word (the fourth, or the sixth when the third begins with "@") ends
/// inside the piece, white space following it there. The rest of the line is never read as
/// the header, so a sender cut at the piece's end would send the reply to another station.
bool holdsWholeSender(std::string_view piece);

/// Whether a reply can go to `sender`: letters, digits and "-" only (an empty sender too). A
/// sender with anything else (an "@", a blank, a control character, a byte of 128 or more)
/// would choose the reply's address or route, so its header is no header of a message.
bool isAnswerableSender(std::string_view sender);

}  // namespace cbk

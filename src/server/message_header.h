#pragma once

#include <string_view>

#include "common/text_buffer.h"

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

}  // namespace cbk

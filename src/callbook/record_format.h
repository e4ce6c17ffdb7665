#pragma once

#include <string_view>

#include "callbook/lookup_context.h"
#include "common/reply_text.h"

namespace cbk {

/// Appends the formatted record `line` (a found book line, its newline included) to
/// `resultText`, ending with the home-BBS line when the White Pages know the station.
void formatRecord(LookupContext& context, ReplyText& resultText, std::string_view line);

}  // namespace cbk

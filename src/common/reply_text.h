#pragma once

#include "common/text_buffer.h"

// The bounded buffer a reply's pieces are built in.

namespace cbk {

/// The buffer in which the title, the introduction and each callsign's answer are built:
/// at most 511 characters; an append that would pass that is cut there.
using ReplyText = TextBuffer<512>;

}  // namespace cbk

#pragma once

#include "common/text_buffer.h"

// A callsign in the fixed buffer the look-ups take it in.

namespace cbk {

/// A callsign as the look-ups take it: at most six characters.
using CallsignText = TextBuffer<7>;

}  // namespace cbk

#pragma once

#include <cstdint>
#include <string_view>

#include "callbook/book_order.h"
#include "callbook/line_reader.h"
#include "callbook/lookup_context.h"
#include "callbook/lookup_trace.h"

namespace cbk {

/// The bisection ends once the window is narrower than this.
constexpr std::int32_t narrowWindowWidth = 512;

/// The part of an open book where the key's line must lie, as character offsets.
///
/// `low` is always a line start as the line reader counts offsets (0 or the offset it gave
/// after a line; in a CR LF book that is the LF itself, read as a line of its own), and every
/// compared line before it sorts below the key. `high` is the book's length, the end of the US
/// block, or a former probe whose line sorts at or above the key. `probe` is the line start
/// compared next: the first one after the window's midpoint. `span` is `high` - `low`. Every
/// narrowing step moves `high` down or `low` up to a probe strictly inside the window, so `span`
/// shrinks each time and the bisection ends.
struct SearchWindow {
    std::int32_t low = 0;
    std::int32_t high = 0;
    std::int32_t probe = 0;
    std::int32_t span = 0;
    /// No line start was found strictly inside the window for the next probe (a line longer
    /// than the bisection allows, or a book that ends without a LF): the narrowing goes no
    /// further, and the scan walks on from `low`.
    bool stopped = false;
    /// The window's bytes, with room for the reads past its end, were read ahead at once.
    bool readAhead = false;
    /// The halvings made so far.
    int depth = 0;
    /// The read that found `probe`: what it delivered after its LF is the start of the probe's
    /// line, compared without reading it again when it holds the whole line.
    BookLine probeRead;
};

/// How the set-up or the narrowing of a window ends.
enum class WindowResult {
    ready,    // the window is there for the next step
    nothing,  // no line to scan from: the look-up answers nothing
    failed,   // a read of the book or the index failed: the context's `runEnd` says how the run
              // ends
};

/// Fills the window over the whole DX book, or over the US block that the index gives for
/// `key`, and finds its first probe. Nothing when the US block holds no line start to scan
/// from.
WindowResult setUpWindow(LookupContext& context, CallbookKind kind, std::string_view key,
                         SearchWindow& window, Book& book);

/// Narrows the window by bisection until it is narrower than 512 characters, telling the
/// context's trace of each step. Nothing when its read of a probe line found no line.
WindowResult narrowWindow(LookupContext& context, CallbookKind kind, std::string_view key,
                          SearchWindow& window, Book& book);

}  // namespace cbk

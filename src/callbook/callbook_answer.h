#pragma once

// What a look-up in the books answers, and how its record scan ends: plain values that the
// look-up fills, the reply turns into text and the tools read.

#include "callbook/line_reader.h"
#include "common/callsign_text.h"
#include "common/text_buffer.h"

namespace cbk {

/// How a look-up in the books ends.
enum class AnswerKind {
    record,      // the callsign's record line
    notFound,    // the book does not hold it
    aliasLimit,  // an alias line past the most a run follows: nothing more is answered
    nothing,     // the lines ran out before one settled it: nothing is answered
    runEnds,     // a book or the index failed: the run ends as the context's `runEnd` says,
                 // and the answer is not written
};

/// What a look-up found, for the reply to turn into text.
struct CallbookAnswer {
    /// The alias lines followed before the answer; the reply shows the alias text for each.
    int aliasHops = 0;
    AnswerKind kind = AnswerKind::nothing;
    /// notFound: the key as the answer shows it (letters and digits, left-aligned; a US key in
    /// six columns).
    CallsignText shownKey;
    /// record: the book line, its newline included when it has one.
    TextBuffer<bookLineLimit + 1> record;
};

/// How a record scan ended.
enum class ScanEnd {
    notFound,     // a line sorted after the key, or the book's data ended
    record,       // an equal record line, handed to the formatter
    alias,        // an equal alias line, followed to its target
    aliasLimit,   // an equal alias line past the most alias lines followed
    linesRanOut,  // a failed read, a zero byte or 512 characters without a LF
};

}  // namespace cbk

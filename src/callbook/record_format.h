#pragma once

#include <cstddef>
#include <string_view>

#include "callbook/lookup_context.h"
#include "callbook/record_fields.h"
#include "common/callsign_text.h"
#include "common/reply_text.h"

namespace cbk {

/// One field of a record line: at most 80 characters.
using FieldText = TextBuffer<longestFieldText + 1>;

/// Where the fields of a record line begin (fields are separated by commas and counted from
/// 0), found in one walk over the line: field n begins after its n-th comma when no newline,
/// zero byte or end comes first.
struct RecordLine {
    std::string_view line;
    std::size_t starts[recordFieldCount];
    int reached = 0;  // the fields that begin within the line
};
RecordLine splitRecordLine(std::string_view line);

/// Field `n` (below recordFieldCount) of the line, at most `maxChars` characters. A field that
/// begins at the line's newline or end, or that the line does not reach, is empty. The last
/// field keeps the line's newline.
void recordField(FieldText& out, const RecordLine& record, int n, std::size_t maxChars);

/// Appends the formatted record `line` (a found book line, its newline included, if it has
/// one) to `resultText`. Returns the record's callsign as the answer shows it: its key
/// squeezed, for the home-BBS line that follows the record.
CallsignText formatRecord(LookupContext& context, ReplyText& resultText, std::string_view line);

}  // namespace cbk

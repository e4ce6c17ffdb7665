#pragma once

#include <cstddef>
#include <string_view>

#include "callbook/lookup_context.h"
#include "common/reply_text.h"

namespace cbk {

/// The record fields the answer is built from, by their number in a record line. Fields after
/// `secondItemField` are ignored.
enum RecordField {
    keyField = 0,
    firstDateField = 5,
    secondDateField = 6,
    thirdDateField = 7,
    besideKeyField = 12,
    firstItemField = 13,
    secondItemField = 14,
};

/// The key and the field beside it are taken with at most this many characters, all others
/// with at most `fieldText`'s capacity.
constexpr std::size_t shortFieldLength = 6;

/// One field of a record line: at most 80 characters.
using FieldText = TextBuffer<81>;

/// Field `n` of `line` (fields are separated by commas and counted from 0), at most
/// `maxChars` characters. A field that begins at the line's newline or end, or that the line
/// does not reach, is empty. The last field keeps the line's newline.
void recordField(FieldText& out, std::string_view line, int n, std::size_t maxChars);

/// Appends the formatted record `line` (a found book line, its newline included) to
/// `resultText`, ending with the home-BBS line when the White Pages know the station.
void formatRecord(LookupContext& context, ReplyText& resultText, std::string_view line);

}  // namespace cbk

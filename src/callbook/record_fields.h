#pragma once

#include <cstddef>
#include <string_view>

#include "common/callsign_text.h"
#include "common/text_buffer.h"

namespace cbk {

/// The fields of a callbook record line, by their number: the line's key, then the others
/// separated by commas. The three dates are YYDDD. Fields after `previousClassField` are
/// ignored.
enum RecordField {
    keyField = 0,
    lastNameField = 1,
    suffixField = 2,
    firstNameField = 3,
    middleInitialField = 4,
    bornField = 5,
    licensedField = 6,
    expiresField = 7,
    streetField = 8,
    cityField = 9,
    countyField = 10,  // the state, county or province
    postcodeField = 11,
    classField = 12,
    previousCallField = 13,
    previousClassField = 14,
    recordFieldCount = 15,
};

/// The three date fields (YYDDD), which a reply shows as dates.
inline constexpr RecordField dateFields[] = {bornField, licensedField, expiresField};
constexpr bool isDateField(int field) {
    return field == bornField || field == licensedField || field == expiresField;
}

/// The server reads at most this many characters of a field; of the key and the class, 6.
constexpr std::size_t longestFieldText = 80;
constexpr std::size_t shortFieldLength = 6;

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

/// The record's callsign as an answer shows it: its key, at most 6 characters, squeezed (the
/// blank of a one-letter US prefix goes to the end).
CallsignText recordCallsign(const RecordLine& record);

}  // namespace cbk

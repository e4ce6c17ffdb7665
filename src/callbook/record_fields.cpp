/*
 * Cuts a record line into its comma-separated fields: one walk notes where they begin, and a
 * field's text is copied out only when asked for by its number.
 */
#include "callbook/record_fields.h"

#include "common/string_helpers.h"

namespace cbk {

RecordLine splitRecordLine(std::string_view line) {
    RecordLine record;
    // Only a view is kept, so the line's characters must outlive the record.
    record.line = line;
    record.starts[0] = 0;
    record.reached = 1;
    for (std::size_t at = 0; at < line.size() && record.reached < recordFieldCount; ++at) {
        if (line[at] == '\n' || line[at] == '\0') break;
        // For "K1ABC,Doe,Jr" the starts are 0, 6 and 10, and `reached` ends at 3.
        if (line[at] == ',') record.starts[record.reached++] = at + 1;
    }
    return record;
}

void recordField(FieldText& out, const RecordLine& record, int n, std::size_t maxChars) {
    out.clear();
    if (n < 0 || n >= record.reached) return;
    const std::string_view line = record.line;
    const std::size_t at = record.starts[n];
    if (at >= line.size() || line[at] == '\n' || line[at] == '\0') return;
    std::size_t end = at;
    while (end < line.size() && line[end] != ',' && line[end] != '\0' && end - at < maxChars)
        ++end;
    out.assign(line.substr(at, end - at));
}

CallsignText recordCallsign(const RecordLine& record) {
    FieldText key;
    recordField(key, record, keyField, shortFieldLength);
    squeezeCallsign(key);
    CallsignText callsign;
    callsign.assign(key.view());
    return callsign;
}

}  // namespace cbk

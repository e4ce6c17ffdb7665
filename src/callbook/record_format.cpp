/*
 * Turns one book line into the reply text that shows its record. The line is split once; each
 * field is then copied into a short-lived buffer and appended to the caller's reply text. Two
 * tables set the order: the plain fields first, then the dates, each on a line of its own, and the
 * previous call and class close the record. Labels and month names are taken by number from the
 * context's texts.
 */
#include "callbook/record_format.h"

#include <cstdio>

#include "callbook/record_dates.h"
#include "common/string_helpers.h"
#include "settings/text_numbers.h"

namespace cbk {

namespace {

// The fields written after the key and before the dates, in order, each with what follows it.
struct PlainStep {
    int field;
    bool onlyWhenSet;
    std::string_view after;
};

// The order here is the order in the reply. A skipped field takes its `after` text with it, so an
// empty middle initial leaves one blank between the names, while an empty suffix still ends its
// line.
constexpr PlainStep plainSteps[] = {
    {classField, false, "\n"},   {firstNameField, false, " "}, {middleInitialField, true, " "},
    {lastNameField, false, " "}, {suffixField, false, "\n"},   {streetField, false, "\n"},
    {cityField, true, ", "},     {countyField, true, " "},     {postcodeField, false, "\n"},
};

using YearRule = int (*)(int yy, int currentYear);

// The year rule belongs to the date: a two-digit year alone does not tell the century, and the
// expiry date uses another rule than the other two.
struct DateStep {
    int field;
    int label;
    YearRule fullYear;
};

constexpr DateStep dateSteps[] = {
    {bornField, firstDateLabel, fullYearPast},
    {licensedField, secondDateLabel, fullYearPast},
    {expiresField, thirdDateLabel, fullYearFuture},
};

std::size_t limitOf(int field) {
    return field == keyField || field == classField ? shortFieldLength : FieldText::capacity;
}

void appendDateLine(LookupContext& context, ReplyText& resultText, std::string_view field,
                    const DateStep& step, int currentYear) {
    const RecordDate date = parseDate(field);
    appendText(context.texts, resultText, step.label);
    // Month 13 takes text 13, the first date's label, as the month's name.
    appendText(context.texts, resultText, date.month);
    // Two 32-bit numbers take at most 11 characters each, so with the separator, the newline and
    // the zero byte 26 are enough, and `length` stays within the buffer.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%d, %02d\n", int(date.day),
                                     step.fullYear(date.year, currentYear));
    resultText.append(std::string_view(text, std::size_t(length)));
}

}  // namespace

RecordLine splitRecordLine(std::string_view line) {
    RecordLine record;
    record.line = line;
    record.starts[0] = 0;
    record.reached = 1;
    // The walk stops at the fourteenth comma, when 15 starts are known; this also keeps the index
    // inside `starts`.
    for (std::size_t at = 0; at < line.size() && record.reached < recordFieldCount; ++at) {
        if (line[at] == '\n' || line[at] == '\0') break;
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

CallsignText formatRecord(LookupContext& context, ReplyText& resultText, std::string_view line) {
    const RecordLine record = splitRecordLine(line);
    FieldText key;
    recordField(key, record, keyField, shortFieldLength);
    // Squeezed before both uses, so the reply and the returned callsign show the same text.
    squeezeCallsign(key);
    resultText.append('\n');
    resultText.append(key.view());
    resultText.append("   ");

    for (const PlainStep& step : plainSteps) {
        FieldText text;
        recordField(text, record, step.field, limitOf(step.field));
        if (step.onlyWhenSet && text.empty()) continue;
        resultText.append(text.view());
        resultText.append(step.after);
    }

    // Read once, so that all dates of a record are judged by the same year.
    const int currentYear = context.platform.currentYear();
    for (const DateStep& step : dateSteps) {
        FieldText field;
        recordField(field, record, step.field, FieldText::capacity);
        if (!field.empty()) appendDateLine(context, resultText, field.view(), step, currentYear);
    }

    FieldText firstItem;
    recordField(firstItem, record, previousCallField, FieldText::capacity);
    // The previous call decides for both items: without it, a previous class is not shown either.
    if (!firstItem.empty()) {
        appendText(context.texts, resultText, firstItemLabel);
        resultText.append(firstItem.view());
        resultText.append('\n');
        // The second item's line is written even when that field is empty.
        FieldText secondItem;
        recordField(secondItem, record, previousClassField, FieldText::capacity);
        appendText(context.texts, resultText, secondItemLabel);
        resultText.append(secondItem.view());
        resultText.append('\n');
    }

    CallsignText callsign;
    callsign.assign(key.view());
    return callsign;
}

}  // namespace cbk

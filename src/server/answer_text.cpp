/*
 * Builds the text of one callbook answer by appending to a buffer that the caller owns and
 * empties. The alias texts come first, then either the formatted record or the not-found answer. A
 * record is written by walking two constant tables, plain fields and then dates, so the order of
 * their rows is the order of the output. The record's callsign goes back to the caller, which can
 * look up a home BBS with it and add that line afterwards.
 */
#include "server/answer_text.h"

#include <cstdio>

#include "callbook/record_dates.h"
#include "callbook/record_fields.h"
#include "common/string_helpers.h"
#include "settings/text_numbers.h"

namespace cbk {

namespace {

// The fields written after the key and before the dates, in order, each with what follows it.
struct PlainStep {
    int field;
    // When set, an empty field is skipped together with its separator; otherwise the separator is
    // written even for an empty field, which keeps the line breaks in place.
    bool onlyWhenSet;
    std::string_view after;
};

// With city "Town", no county and postcode "123" the last line reads "Town, 123"; with no city
// either it is just "123".
constexpr PlainStep plainSteps[] = {
    {classField, false, "\n"},   {firstNameField, false, " "}, {middleInitialField, true, " "},
    {lastNameField, false, " "}, {suffixField, false, "\n"},   {streetField, false, "\n"},
    {cityField, true, ", "},     {countyField, true, " "},     {postcodeField, false, "\n"},
};

using YearRule = int (*)(int yy, int currentYear);

struct DateStep {
    int field;
    int label;
    YearRule fullYear;
};

constexpr DateStep dateSteps[] = {
    {bornField, bornLabel, fullYearPast},
    {licensedField, licensedLabel, fullYearPast},
    {expiresField, expiresLabel, fullYearFuture},
};

std::size_t limitOf(int field) {
    return field == keyField || field == classField ? shortFieldLength : FieldText::capacity;
}

void appendDateLine(TextsFile& texts, ReplyText& resultText, std::string_view field,
                    const DateStep& step, int currentYear) {
    const RecordDate date = parseDate(field);
    appendText(texts, resultText, step.label);
    // Month 13 takes text 13, the first date's label, as the month's name.
    appendText(texts, resultText, date.month);
    // Two 32-bit numbers of at most 11 characters, the comma, blank, newline and terminator make
    // 26, so the text is never cut and `length` stays inside the buffer. Day 7 of 1998 gives "7,
    // 1998".
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%d, %02d\n", int(date.day),
                                     step.fullYear(date.year, currentYear));
    resultText.append(std::string_view(text, std::size_t(length)));
}

}  // namespace

CallsignText formatRecord(TextsFile& texts, ReplyText& resultText, std::string_view line,
                          int currentYear) {
    const RecordLine record = splitRecordLine(line);
    const CallsignText callsign = recordCallsign(record);
    resultText.append('\n');
    resultText.append(callsign.view());
    // No newline here: the class, first in the table, completes the callsign's line.
    resultText.append("   ");

    for (const PlainStep& step : plainSteps) {
        FieldText text;
        recordField(text, record, step.field, limitOf(step.field));
        if (step.onlyWhenSet && text.empty()) continue;
        appendOutsideText(resultText, text.view(), true);
        resultText.append(step.after);
    }

    for (const DateStep& step : dateSteps) {
        FieldText field;
        recordField(field, record, step.field, FieldText::capacity);
        // An empty date drops its whole line, label included.
        if (!field.empty()) appendDateLine(texts, resultText, field.view(), step, currentYear);
    }

    FieldText previousCall;
    recordField(previousCall, record, previousCallField, FieldText::capacity);
    if (!previousCall.empty()) {
        appendText(texts, resultText, previousCallLabel);
        appendOutsideText(resultText, previousCall.view(), true);
        resultText.append('\n');
        // The previous class's line is written even when that field is empty.
        FieldText previousClass;
        recordField(previousClass, record, previousClassField, FieldText::capacity);
        appendText(texts, resultText, previousClassLabel);
        appendOutsideText(resultText, previousClass.view(), true);
        resultText.append('\n');
    }
    return callsign;
}

void appendNotFound(TextsFile& texts, ReplyText& resultText, std::string_view shown) {
    resultText.append(shown);
    resultText.append(' ');
    appendTextBlock(texts, resultText, notFoundBlock);
}

CallsignText appendCallbookAnswer(TextsFile& texts, ReplyText& resultText,
                                  const CallbookAnswer& answer, int currentYear) {
    // Written before the kind is looked at, so an answer that stops at the alias limit still shows
    // the aliases followed.
    for (int hop = 0; hop < answer.aliasHops; ++hop)
        appendTextBlock(texts, resultText, aliasBlock);
    switch (answer.kind) {
        case AnswerKind::record:
            return formatRecord(texts, resultText, answer.record.view(), currentYear);
        case AnswerKind::notFound:
            appendNotFound(texts, resultText, answer.shownKey.view());
            break;
        case AnswerKind::aliasLimit:
        case AnswerKind::nothing:
        case AnswerKind::runEnds:
            break;
    }
    return {};
}

void appendHomeBbsLine(TextsFile& texts, ReplyText& resultText, std::string_view homeBbs) {
    appendText(texts, resultText, homeBbsLabel);
    appendOutsideText(resultText, homeBbs);
    resultText.append('\n');
}

}  // namespace cbk

#pragma once

// The fields of a callbook record line as cbkbuild writes them, by their number in the line.
// The server knows the ones it treats apart (key, dates, the field beside the key, the two
// labelled items); the rest it shows in the order its answer gives them.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "callbook/record_format.h"

namespace cbkbuild {

// The fields the server treats apart take their numbers from it.
enum RecordField {
    rfKey = cbk::keyField,
    rfLastName,
    rfSuffix,
    rfFirstName,
    rfMiddleInitial,
    rfBirthDate = cbk::firstDateField,
    rfGrantDate = cbk::secondDateField,
    rfExpiryDate = cbk::thirdDateField,
    rfStreet,
    rfCity,
    rfState,
    rfZip,
    rfOperatorClass = cbk::besideKeyField,
    rfPreviousCall = cbk::firstItemField,
    rfPreviousClass = cbk::secondItemField,
    rfCount,
};

static_assert(rfMiddleInitial + 1 == rfBirthDate && rfZip + 1 == rfOperatorClass);

/// The server reads no more of a field than this.
constexpr std::size_t maxFieldChars = 80;

/// The values of one record, by field.
using RecordValues = std::array<std::string, rfCount>;

/// The record line of `values`, its newline included. Every value is cut to the 80 characters
/// the server reads; then the fields of `shortenFirst`, in that order, are shortened until the
/// line fits the longest book line; nothing when even that is not enough.
std::optional<std::string> recordLine(RecordValues values,
                                      std::initializer_list<RecordField> shortenFirst);

/// The day of the year (from 1) of a date of the Gregorian calendar, or nothing when the month
/// or the day is out of range.
std::optional<int> dayOfYear(int year, int month, int day);

/// A date field as the server reads it: YYDDD (two digits of the year, the day of the year
/// from 001 to 366) as it stands, or a date YYYY-MM-DD turned into YYDDD; nothing for any
/// other text.
std::optional<std::string> recordDate(std::string_view text);

/// A value fit for a book field: commas and control characters become blanks, the blanks
/// around it are removed.
std::string cleanValue(std::string_view value);

}  // namespace cbkbuild

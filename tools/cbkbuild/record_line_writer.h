#pragma once

// Record lines as cbkbuild writes them, with the server's field numbers
// (callbook/record_fields.h).

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "callbook/record_fields.h"
#include "cbkbuild/charset.h"

namespace cbkbuild {

/// The values of one record, by field.
using RecordValues = std::array<std::string, cbk::recordFieldCount>;

/// The record line of `values`, its newline included. Every value is cut to the 80 characters
/// the server reads; then the fields of `shortenFirst`, in that order, are shortened until the
/// line fits the longest book line; nothing when even that is not enough. In UTF-8 a value is
/// cut between characters, never inside one.
std::optional<std::string> recordLine(RecordValues values,
                                      std::initializer_list<cbk::RecordField> shortenFirst,
                                      Charset charset = Charset::ascii);

/// The day of the year (from 1) of a date of the Gregorian calendar, or nothing when the month
/// or the day is out of range.
std::optional<int> dayOfYear(int year, int month, int day);

/// A date field as the server reads it: YYDDD (two digits of the year, the day of the year
/// from 001 to 366) as it stands, or a date YYYY-MM-DD turned into YYDDD; nothing for any
/// other text.
std::optional<std::string> recordDate(std::string_view text);
/// A date as the book writes it, YYDDD: the year's last two digits and the day of the year.
std::string yydddText(int year, int day);

/// A value fit for a book field: commas and control characters become blanks, the blanks
/// around it are removed. `charset` is the one the value is written in, which decides what is
/// a control character (`controlCharacterLength`); ASCII's rule, bytes 0 to 31 and 127, for a
/// value not yet converted.
std::string cleanValue(std::string_view value, Charset charset = Charset::ascii);

}  // namespace cbkbuild

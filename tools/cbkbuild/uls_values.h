#pragma once

// The licence dump's values as the US callbook shows them: the licence's record line, the
// class word, the street of a PO box, the ZIP code and the dates (the key of a call sign is
// the book's rule, in book_lines.h).

#include <optional>
#include <string>
#include <string_view>

#include "cbkbuild/book_lines.h"
#include "cbkbuild/charset.h"

namespace cbkbuild {

/// The dump's codes that the reading tells apart.
constexpr std::string_view activeStatus = "A";  // of an HD row whose licence is active
constexpr std::string_view licenseeEntity = "L";
constexpr std::string_view licenseeContactEntity = "CL";
/// A club's class, in place of its trustee's.
constexpr std::string_view clubClassWord = "CLUB";

/// A licence as the US callbook record shows it, values already cleaned.
struct UsLicence {
    std::string key;  // the six-character key of the call sign
    std::string lastName;
    std::string suffix;
    std::string firstName;
    std::string middleInitial;
    std::string grantDate;   // YYDDD or empty
    std::string expiryDate;  // YYDDD or empty
    std::string street;
    std::string city;
    std::string state;
    std::string zip;
    std::string operatorClass;
    std::string previousCall;
    std::string previousClass;
};

/// The record line of a licence, its newline included. Every value is cut to the 80 characters
/// the server reads; then the street, and after it the names (suffix, middle initial, first
/// name, last name), are shortened until the line fits `longestBookLine`, in UTF-8 between
/// characters; nothing when even that is not enough.
std::optional<std::string> usRecordLine(UsLicence licence, Charset charset = Charset::ascii);

/// A dump date mm/dd/yyyy as yyyy * 1000 + the day of the year (from 1), or nothing.
std::optional<int> dayStamp(std::string_view date);

/// A dump date mm/dd/yyyy as YYDDD (two-digit year, day of the year from 001), or nothing.
std::optional<std::string> yyddd(std::string_view date);

/// The operator class as the callbook shows it: E "EXTRA", A "ADV", G "GEN", T "TECH",
/// P "TECH+", N "NOVICE"; any other code as it stands.
std::string classWord(std::string_view code);

/// The street line of a licensee who gives a PO box and no street: "PO BOX" and the box
/// number, or the text as it stands when it does not begin with a digit.
std::string poBoxLine(std::string_view poBox);

/// A nine-digit ZIP code as 5-4 with a "-"; any other text as it stands.
std::string zipCode(std::string_view zip);

}  // namespace cbkbuild

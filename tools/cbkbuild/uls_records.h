#pragma once

// The records the dump's reading spills to its sorts, each with its encoding and its decoding
// side by side: an HD, AM or EN row by system identifier, a licence by call sign, and the
// book's record lines and claims on previous call signs in the book's order. Texts are a
// two-byte length and their bytes, numbers eight bytes, most significant first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "callbook/book_order.h"
#include "cbkbuild/uls_values.h"

namespace cbkbuild {

/// The fields of one row that held control characters, one bit a field number.
using ControlFields = std::uint32_t;

// Rows of the three files sort by system identifier, then line.
constexpr std::size_t rowKeyLength = 16;

std::uint64_t rowIdOf(std::string_view record);
std::size_t rowLineOf(std::string_view record);
/// What follows the key.
std::string_view rowValuesOf(std::string_view record);

/// An HD row: the licence's status, and for an active one its dates.
struct HeaderRow {
    std::string_view status;
    std::string_view grantDate;    // YYDDD or empty
    std::string_view expiryDate;   // YYDDD or empty
    std::int64_t grantStamp = -1;  // full year and day as yyyyddd, to find the latest grant
    std::string_view systemId;     // as the row gives it
    std::size_t line = 0;
};

/// `record` becomes the row's, sorted by `id`; the views of a decoded row point into its record.
void putHeaderRow(std::string& record, std::uint64_t id, const HeaderRow& header);
HeaderRow headerRowOf(std::string_view record);

/// An AM row: the operator's class and previous call sign.
struct AmateurRow {
    std::string_view operatorClass;
    std::string_view previousCall;
    std::string_view previousClass;
    ControlFields controls = 0;
    std::size_t line = 0;
};

void putAmateurRow(std::string& record, std::uint64_t id, const AmateurRow& amateur);
AmateurRow amateurRowOf(std::string_view record);

/// An EN row: who the entity is and where.
struct EntityRow {
    std::string callsign;
    std::string entityType;
    bool club = false;
    UsLicence licence;  // the entity's values, without key, dates and class
    ControlFields controls = 0;
    std::size_t line = 0;
};

void putEntityRow(std::string& record, std::uint64_t id, const EntityRow& entity);
EntityRow entityRowOf(std::string_view record);

/// A licence kept from its rows, sorted by its call sign's order in the book and then by
/// `order`, the line of the EN row that made it first.
struct KeptLicence {
    std::string key;
    std::string callsign;
    std::string line;
    std::string previousCall;
    std::string entityType;
    std::int64_t grant = -1;
    std::size_t order = 0;
    std::size_t entityLine = 0;
    ControlFields entityControls = 0;
    std::size_t amateurLine = 0;
    ControlFields amateurControls = 0;
};

constexpr std::size_t licenceKeyLength = cbk::sortKeyLength + 8;

void putLicence(std::string& record, const KeptLicence& licence);
KeptLicence licenceOf(std::string_view record);
/// The sort key of its call sign, as the book orders it.
std::string_view licenceSortKeyOf(std::string_view record);

/// A licence's claim on the previous call sign it names.
struct Claim {
    std::string_view previous;  // its key
    std::string_view callsign;  // of the claimant
    std::int64_t grant = -1;
    bool self = false;  // the claimant holds the call sign it names
};

/// A book line or a claim, in the book's order: a call sign's line sorts before the claims on
/// it, and lines and claims of one call sign by `order`.
struct BookRecord {
    std::string_view sortKey;
    bool claim = false;
    std::string_view line;  // a record line, its LF included
    Claim claimed;
};

constexpr std::size_t bookKeyLength = cbk::sortKeyLength + 1 + 8;

void putBookLine(std::string& record, std::string_view sortKey, std::uint64_t order,
                 std::string_view line);
void putClaim(std::string& record, std::uint64_t order, const Claim& claim);
BookRecord bookRecordOf(std::string_view record);

}  // namespace cbkbuild

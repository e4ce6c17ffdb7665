/*
 * Packs the rows, licences and book entries that pass between stages into flat byte records, and
 * unpacks them again. Each record starts with its sort key, followed by values in a fixed order:
 * texts with a two-byte length, numbers in eight bytes with the high byte first, flags as one
 * character. No field names are stored, so each reading function must take the values in exactly
 * the order its writing function put them.
 */
#include "cbkbuild/uls_records.h"

#include <algorithm>
#include <array>

#include "cbkbuild/spilled_sort.h"

namespace cbkbuild {

namespace {

// The tag comes right after the call sign's sort key. As 0 is below 1, a book line sorts ahead of
// the claims on the same call sign.
constexpr char lineTag = 0;
constexpr char claimTag = 1;

// The length is written high byte first: 300 becomes the bytes 1 and 44. Two bytes hold at most
// 65535, so a longer text is cut there, keeping the length and the text in step.
void putText(std::string& record, std::string_view text) {
    const std::size_t size = std::min<std::size_t>(text.size(), 0xffff);
    record += char(size >> 8);
    record += char(size & 0xff);
    record.append(text.substr(0, size));
}

// Gives a view into the record's own memory and moves `record` past it. With fewer than two bytes
// left it gives an empty text, and a length beyond the end gives what remains.
std::string_view takeText(std::string_view& record) {
    if (record.size() < 2) return {};
    // The casts matter where `char` is signed: the byte for 200 would otherwise be read as -56 and
    // spoil the length.
    const std::size_t size = std::size_t(std::uint8_t(record[0])) << 8 | std::uint8_t(record[1]);
    const std::string_view text = record.substr(2, size);
    record.remove_prefix(std::min(record.size(), 2 + size));
    return text;
}

std::uint64_t takeNumber(std::string_view& record) {
    const std::uint64_t value = readBigEndian(record);
    // Never removes more than is left, as `remove_prefix` past the end is undefined.
    record.remove_prefix(std::min<std::size_t>(record.size(), 8));
    return value;
}

void putFlag(std::string& record, bool flag) {
    record += flag ? '1' : '0';
}

// A record that has run out gives false.
bool takeFlag(std::string_view& record) {
    const bool flag = !record.empty() && record.front() == '1';
    record.remove_prefix(std::min<std::size_t>(record.size(), 1));
    return flag;
}

// Identifier, then line number, both high byte first, so that comparing bytes compares numbers:
// 255 sorts before 256. Rows of one identifier therefore come out in file order, which is what
// makes the join's first HD row the first in the file.
void putRowKey(std::string& record, std::uint64_t id, std::size_t line) {
    record.clear();
    appendBigEndian(record, id);
    appendBigEndian(record, line);
}

// The texts of an entity's licence that its row gives, in their order in the record.
template <typename Licence>
auto entityTexts(Licence& licence) {
    // One list serves both writing and reading, through const and non-const licences, so the two
    // cannot fall out of step.
    return std::array{&licence.lastName,      &licence.suffix, &licence.firstName,
                      &licence.middleInitial, &licence.street, &licence.city,
                      &licence.state,         &licence.zip};
}

}  // namespace

std::uint64_t rowIdOf(std::string_view record) {
    return readBigEndian(record);
}

// Skips the eight bytes of the identifier. The record must have at least those, or `substr`
// throws.
std::size_t rowLineOf(std::string_view record) {
    return std::size_t(readBigEndian(record.substr(8)));
}

std::string_view rowValuesOf(std::string_view record) {
    return record.substr(rowKeyLength);
}

void putHeaderRow(std::string& record, std::uint64_t id, const HeaderRow& header) {
    putRowKey(record, id, header.line);
    putText(record, header.status);
    putText(record, header.grantDate);
    putText(record, header.expiryDate);
    // A stamp below zero survives the cast to unsigned and back: -1 is stored as eight bytes of
    // 255 and read as -1 again.
    appendBigEndian(record, std::uint64_t(header.grantStamp));
    // Kept as text besides the number in the key, for the message about a second HD row.
    putText(record, header.systemId);
}

HeaderRow headerRowOf(std::string_view record) {
    std::string_view values = rowValuesOf(record);
    HeaderRow header;
    // The line number is stored only in the key, so it is read from the whole record and not from
    // `values`.
    header.line = rowLineOf(record);
    header.status = takeText(values);
    header.grantDate = takeText(values);
    header.expiryDate = takeText(values);
    header.grantStamp = std::int64_t(takeNumber(values));
    header.systemId = takeText(values);
    return header;
}

void putAmateurRow(std::string& record, std::uint64_t id, const AmateurRow& amateur) {
    putRowKey(record, id, amateur.line);
    putText(record, amateur.operatorClass);
    putText(record, amateur.previousCall);
    putText(record, amateur.previousClass);
    appendBigEndian(record, amateur.controls);
}

AmateurRow amateurRowOf(std::string_view record) {
    std::string_view values = rowValuesOf(record);
    AmateurRow amateur;
    amateur.line = rowLineOf(record);
    amateur.operatorClass = takeText(values);
    amateur.previousCall = takeText(values);
    amateur.previousClass = takeText(values);
    amateur.controls = ControlFields(takeNumber(values));
    return amateur;
}

// Stores only the licence texts that the EN row gives. The join fills in the key, dates, operator
// class and previous call sign later.
void putEntityRow(std::string& record, std::uint64_t id, const EntityRow& entity) {
    putRowKey(record, id, entity.line);
    putText(record, entity.callsign);
    putText(record, entity.entityType);
    putFlag(record, entity.club);
    for (const std::string* value : entityTexts(entity.licence))
        putText(record, *value);
    appendBigEndian(record, entity.controls);
}

EntityRow entityRowOf(std::string_view record) {
    std::string_view values = rowValuesOf(record);
    EntityRow entity;
    entity.line = rowLineOf(record);
    entity.callsign = takeText(values);
    entity.entityType = takeText(values);
    entity.club = takeFlag(values);
    for (std::string* value : entityTexts(entity.licence))
        *value = takeText(values);
    entity.controls = ControlFields(takeNumber(values));
    return entity;
}

void putLicence(std::string& record, const KeptLicence& licence) {
    // `assign` drops the former content, so the join can use one string for licence after licence.
    record.assign(cbk::sortKeyOf(cbk::CallbookKind::US, licence.key).view());
    // Part of the key: among licences of one call sign, the lowest order comes first.
    appendBigEndian(record, licence.order);
    for (const std::string* value : {&licence.key, &licence.callsign, &licence.line,
                                     &licence.previousCall, &licence.entityType})
        putText(record, *value);
    for (const std::uint64_t value :
         {std::uint64_t(licence.grant), std::uint64_t(licence.entityLine),
          std::uint64_t(licence.entityControls), std::uint64_t(licence.amateurLine),
          std::uint64_t(licence.amateurControls)})
        appendBigEndian(record, value);
}

KeptLicence licenceOf(std::string_view record) {
    std::string_view values = record.substr(licenceKeyLength);
    KeptLicence licence;
    // The order lies in the key, right behind the call sign's part, and is not repeated among the
    // values.
    licence.order = std::size_t(readBigEndian(record.substr(cbk::sortKeyLength)));
    for (std::string* value : {&licence.key, &licence.callsign, &licence.line,
                               &licence.previousCall, &licence.entityType})
        *value = takeText(values);
    licence.grant = std::int64_t(takeNumber(values));
    licence.entityLine = std::size_t(takeNumber(values));
    licence.entityControls = ControlFields(takeNumber(values));
    licence.amateurLine = std::size_t(takeNumber(values));
    licence.amateurControls = ControlFields(takeNumber(values));
    return licence;
}

// Leaves out the order, so that all licences of one call sign give the same key and can be
// recognised as a group.
std::string_view licenceSortKeyOf(std::string_view record) {
    return record.substr(0, cbk::sortKeyLength);
}

void putBookLine(std::string& record, std::string_view sortKey, std::uint64_t order,
                 std::string_view line) {
    record = sortKey;
    record += lineTag;
    appendBigEndian(record, order);
    putText(record, line);
}

// Filed under the previous call sign, not the claimant's own, so that a claim meets the book line
// of the call sign it claims, if there is one.
void putClaim(std::string& record, std::uint64_t order, const Claim& claim) {
    record.assign(cbk::sortKeyOf(cbk::CallbookKind::US, claim.previous).view());
    record += claimTag;
    appendBigEndian(record, order);
    putText(record, claim.previous);
    putText(record, claim.callsign);
    appendBigEndian(record, std::uint64_t(claim.grant));
    putFlag(record, claim.self);
}

BookRecord bookRecordOf(std::string_view record) {
    BookRecord book;
    book.sortKey = record.substr(0, cbk::sortKeyLength);
    // The `min` lets a record shorter than its key give empty values, where `substr` would throw.
    std::string_view values = record.substr(std::min(record.size(), bookKeyLength));
    // Anything without the claim tag is read as a line, also a record that ends before the tag.
    book.claim = record.size() > cbk::sortKeyLength && record[cbk::sortKeyLength] == claimTag;
    if (!book.claim) {
        book.line = takeText(values);
        return book;
    }
    book.claimed.previous = takeText(values);
    book.claimed.callsign = takeText(values);
    book.claimed.grant = std::int64_t(takeNumber(values));
    book.claimed.self = takeFlag(values);
    return book;
}

}  // namespace cbkbuild

#pragma once

// The licence dump's rows: its three record files read line by line, a row that runs over
// several lines joined, each row split at its "|" separators and checked against the layout,
// and its values taken into the record each file spills to its sort by system identifier.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "cbkbuild/build_failure.h"
#include "cbkbuild/charset.h"
#include "cbkbuild/source_file.h"
#include "cbkbuild/spilled_sort.h"
#include "cbkbuild/uls_records.h"
#include "cbkbuild/uls_stages.h"

namespace cbkbuild {

// Field numbers as the dump's documentation counts them, from 1.
enum EntityField {
    enRecordType = 1,
    enSystemId = 2,
    enCallSign = 5,
    enEntityType = 6,
    enEntityName = 8,
    enFirstName = 9,
    enMiddleInitial = 10,
    enLastName = 11,
    enSuffix = 12,
    enStreet = 16,
    enCity = 17,
    enState = 18,
    enZip = 19,
    enPoBox = 20,
    enFrn = 23,
    enApplicantType = 24,
    enFieldsRead = enApplicantType,
    enFieldCount = 30,
};

enum AmateurField {
    amRecordType = 1,
    amSystemId = 2,
    amCallSign = 5,
    amOperatorClass = 6,
    amPreviousCall = 16,
    amPreviousClass = 17,
    amFieldsRead = amPreviousClass,
    amFieldCount = 18,
};

enum HeaderField {
    hdRecordType = 1,
    hdSystemId = 2,
    hdCallSign = 5,
    hdStatus = 6,
    hdGrantDate = 8,
    hdExpiryDate = 9,
    hdFieldsRead = hdExpiryDate,
    hdFieldCount = 59,  // 51 and 55 in earlier versions of the layout
};

/// The text fields a record takes, by name, for telling which of them held control characters.
struct NamedField {
    std::size_t number;
    std::string_view name;
};

inline constexpr NamedField entityTextFields[] = {
    {enEntityName, "entity name"},
    {enFirstName, "first name"},
    {enMiddleInitial, "middle initial"},
    {enLastName, "last name"},
    {enSuffix, "suffix"},
    {enStreet, "street"},
    {enCity, "city"},
    {enState, "state"},
    {enZip, "ZIP code"},
    {enPoBox, "PO box"},
};

inline constexpr NamedField amateurTextFields[] = {
    {amOperatorClass, "operator class"},
    {amPreviousCall, "previous call sign"},
    {amPreviousClass, "previous operator class"},
};

static_assert(enFieldsRead < 32 && amFieldsRead < 32, "a field's bit in ControlFields");

constexpr std::size_t maxFieldsKept = 64;

/// A dump row split at its "|" separators; fields are numbered from 1.
struct Row {
    // Only the first `count` are set: a row is filled again for each line, and most of its
    // fields are never read.
    std::array<std::string_view, maxFieldsKept> fields;
    std::size_t count = 0;
    std::size_t lastFilled = 0;  // the number of the last field that is not empty

    std::string_view field(std::size_t number) const {
        return number >= 1 && number <= count && number <= maxFieldsKept ? fields[number - 1]
                                                                         : std::string_view();
    }
};

/// Splits `line` at its bars into `row`, whose fields then view `line`.
void splitRow(std::string_view line, Row& row);

/// What one file's reading counts and needs, apart from the others'.
struct FileReading {
    explicit FileReading(Charset charset) : converter(charset) {}
    DumpSummary summary;
    TextConverter converter;
    Row row;
    std::string record;
    BuildFailure failure;
};

/// Each reads its file's rows into `sorted`, each row's values as its record says, and counts
/// in `f`. False, with `f.failure`, when the file or the sort failed.
bool readHeaderRows(const DumpStages& stages, const ReadingProgress& progress, FileReading& f,
                    SpilledSort& sorted);
bool readAmateurRows(const DumpStages& stages, const ReadingProgress& progress, FileReading& f,
                     SpilledSort& sorted);
bool readEntityRows(const DumpStages& stages, const ReadingProgress& progress, FileReading& f,
                    SpilledSort& sorted);

}  // namespace cbkbuild

#pragma once

#include <cstddef>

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

/// The server reads at most this many characters of a field; of the key and the class, 6.
constexpr std::size_t longestFieldText = 80;
constexpr std::size_t shortFieldLength = 6;

}  // namespace cbk

/*
 * Turns the texts of a licence dump into the forms the callbook record holds, and joins one
 * licence's values into a record line. Dates pass through two stages: `dayStamp` splits and checks
 * the text and packs it into one number, which `yyddd` takes apart again for the short form. The
 * date functions return nothing for a text they cannot read, while the class, box and ZIP
 * converters hand such a text back unchanged.
 */
#include "cbkbuild/uls_values.h"

#include "callbook/book_order.h"
#include "callbook/record_fields.h"
#include "cbkbuild/record_line_writer.h"
#include "common/ascii.h"

namespace cbkbuild {

namespace {

// The length limits reject an empty field or a year of the wrong width. They also keep `value`
// from overflowing, as the callers here allow four digits at most.
std::optional<int> number(std::string_view text, std::size_t minDigits, std::size_t maxDigits) {
    if (text.size() < minDigits || text.size() > maxDigits) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (!cbk::isAsciiDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<int> dayStamp(std::string_view date) {
    const std::size_t first = date.find('/');
    // Without a first slash, `first + 1` would wrap to 0 and the search would start over, so
    // `npos` is passed on instead.
    const std::size_t second = first == std::string_view::npos ? first : date.find('/', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto month = number(date.substr(0, first), 1, 2);
    const auto day = number(date.substr(first + 1, second - first - 1), 1, 2);
    const auto year = number(date.substr(second + 1), 4, 4);
    if (!month || !day || !year) return std::nullopt;
    const auto days = dayOfYear(*year, *month, *day);
    if (!days) return std::nullopt;
    // 12/31/2024 gives 2024 * 1000 + 366 = 2024366. Three digits are enough for the day, so stamps
    // compare in date order.
    return *year * 1000 + *days;
}

std::optional<std::string> usRecordLine(UsLicence licence, Charset charset) {
    RecordValues values;
    values[cbk::keyField] = std::move(licence.key);
    values[cbk::lastNameField] = std::move(licence.lastName);
    values[cbk::suffixField] = std::move(licence.suffix);
    values[cbk::firstNameField] = std::move(licence.firstName);
    values[cbk::middleInitialField] = std::move(licence.middleInitial);
    values[cbk::licensedField] = std::move(licence.grantDate);
    values[cbk::expiresField] = std::move(licence.expiryDate);
    values[cbk::streetField] = std::move(licence.street);
    values[cbk::cityField] = std::move(licence.city);
    values[cbk::countyField] = std::move(licence.state);
    values[cbk::postcodeField] = std::move(licence.zip);
    values[cbk::classField] = std::move(licence.operatorClass);
    values[cbk::previousCallField] = std::move(licence.previousCall);
    values[cbk::previousClassField] = std::move(licence.previousClass);
    // The surname, or a club's name, is what identifies the holder; it goes last.
    return recordLine(std::move(values),
                      {cbk::streetField, cbk::suffixField, cbk::middleInitialField,
                       cbk::firstNameField, cbk::lastNameField},
                      charset);
}

std::string poBoxLine(std::string_view poBox) {
    if (poBox.empty() || !cbk::isAsciiDigit(poBox.front())) return std::string(poBox);
    return "PO BOX " + std::string(poBox);
}

std::optional<std::string> yyddd(std::string_view date) {
    const auto stamp = dayStamp(date);
    if (!stamp) return std::nullopt;
    return yydddText(*stamp / 1000, *stamp % 1000);
}

std::string classWord(std::string_view code) {
    struct ClassName {
        std::string_view code;
        std::string_view word;
    };
    static constexpr ClassName names[] = {
        {"E", "EXTRA"}, {"A", "ADV"}, {"G", "GEN"}, {"T", "TECH"}, {"P", "TECH+"}, {"N", "NOVICE"},
    };
    for (const ClassName& name : names) {
        if (code == name.code) return std::string(name.word);
    }
    return std::string(code);
}

std::string zipCode(std::string_view zip) {
    // "123456789" becomes "12345-6789"; "12345-678" also has nine characters but stays as it is,
    // because of its hyphen.
    if (zip.size() != 9) return std::string(zip);
    for (const char c : zip) {
        if (!cbk::isAsciiDigit(c)) return std::string(zip);
    }
    return std::string(zip.substr(0, 5)) + "-" + std::string(zip.substr(5));
}

}  // namespace cbkbuild

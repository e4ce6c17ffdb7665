#include <gtest/gtest.h>

#include <span>
#include <string>

#include "callbook/line_reader.h"

namespace cbk {
namespace {

using namespace std::literals;

int sign(int value) {
    return (value > 0) - (value < 0);
}

struct KeyOrderCase {
    std::string_view key;
    std::string_view line;
    int order;  // of the key against the line
};

void expectOrders(CallbookKind kind, std::span<const KeyOrderCase> cases) {
    for (const KeyOrderCase& c : cases) {
        EXPECT_EQ(sign(compareKey(kind, c.key, c.line)), c.order)
            << "key '" << c.key << "' line '" << c.line << "'";
    }
}

TEST(CompareKey, UsOrderIsSuffixThenDigitThenPrefix) {
    const KeyOrderCase cases[] = {
        {"K 1ABC", "K 1ABC,rest\n", 0},
        {"K 1ABC", "K 1ABD,rest\n", -1},
        {"K 1ABD", "K 1ABC,rest\n", 1},
        // The suffix decides before the digit and the prefix.
        {"W 9AAA", "A 0AAB,rest\n", -1},
        {"A 0AAB", "W 9AAA,rest\n", 1},
        // Then the digit.
        {"W 1ABC", "A 2ABC,rest\n", -1},
        {"A 2ABC", "W 1ABC,rest\n", 1},
        // Then the prefix, a blank before any letter.
        {"K 1ABC", "KA1ABC,rest\n", -1},
        {"KA1ABC", "K 1ABC,rest\n", 1},
        {"AA1ABC", "K 1ABC,rest\n", -1},
        // A shorter suffix, padded with blanks, sorts first.
        {"K 1AB ", "K 1ABC,rest\n", -1},
        {"K 1ABC", "K 1AB ,rest\n", 1},
        // An index entry: the six key bytes and what follows them.
        {"K 1ABC", "K 1ABC\0\0"sv, 0},
        {"K 1ABC", "K 1AB\0\0\0"sv, 1},
        // Bytes compare unsigned.
        {"K 1AB\xC4", "K 1ABZ,\n", 1},
    };
    expectOrders(CallbookKind::US, cases);
}

TEST(CompareKey, ShortUsLinesCompareWithZeroBytes) {
    const KeyOrderCase cases[] = {
        // Positions 5 and 6 of the line are missing: the key's letters sort after them.
        {"K 1ABC", "K 1A", 1},
        {"K 1A  ", "K 1A", 1},
        // The empty line that a CR LF book delivers after a probe sorts below every key.
        {"A 0A  ", "\n", 1},
        {"A 0A  ", "", 1},
    };
    expectOrders(CallbookKind::US, cases);
}

TEST(CompareKey, DxOrderIsTheCallsignUpToItsComma) {
    const KeyOrderCase cases[] = {
        {"G4XYZ", "G4XYZ,rest\n", 0},
        {"G4XY", "G4XYZ,rest\n", -1},
        {"G4XYZ", "G4XY,rest\n", 1},
        {"G4XYZ", "G4XYZA,rest\n", -1},
        {"G4XYZA", "G4XYZ,rest\n", 1},
        // Only six characters are compared.
        {"G4XYZA", "G4XYZAB,rest\n", 0},
        {"G4XYZA", "G4XYZB,rest\n", -1},
        {"G0AAA", "G4AAA,rest\n", -1},
        {"G4AAA", "G0AAA,rest\n", 1},
        // A line shorter than six characters takes part with its LF and zero bytes.
        {"G4XA", "G4X\n", 1},
        {"G4X", "G4X\n", -1},
        {"G4", "G4X\n", -1},
        {"G", "\n", 1},
        {"G4XYZ", "G4XYZ", 0},
        // Bytes compare unsigned.
        {"G\xC4", "GZ,\n", 1},
        {"GZ", "G\xC4,\n", -1},
    };
    expectOrders(CallbookKind::UK, cases);
    expectOrders(CallbookKind::ITALY, cases);
    expectOrders(CallbookKind::CANADA, cases);
}

// The bytes the builds sort by: compared whole as unsigned bytes, they give the compare's order.
TEST(SortKey, HoldsTheComparedBytesInTheirOrder) {
    const struct {
        CallbookKind kind;
        std::string_view text;
        std::string_view bytes;
    } cases[] = {
        {CallbookKind::US, "KA1ABC,rest\n", "ABC1KA"},
        {CallbookKind::US, "K 1A  ,rest\n", "A  1K "},
        {CallbookKind::US, "K 1A",
         "A\0\0"
         "1K "sv},
        {CallbookKind::UK, "G4XYZ,rest\n", "G4XYZ\0"sv},
        {CallbookKind::UK, "G4XYZAB,rest\n", "G4XYZA"},
        {CallbookKind::UK, "G4,X", "G4\0\0\0\0"sv},
        {CallbookKind::CANADA, "VE3", "VE3\0\0\0"sv},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sortKeyOf(c.kind, c.text).view(), c.bytes) << c.text;
}

}  // namespace
}  // namespace cbk

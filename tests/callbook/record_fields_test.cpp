#include <gtest/gtest.h>

#include <random>
#include <string>

#include "callbook/record_fields.h"

namespace cbk {
namespace {

TEST(RecordField, TakesFieldsByNumber) {
    struct Case {
        std::string line;
        int n;
        std::size_t maxChars;
        std::string field;
    };
    const Case cases[] = {
        {"A,B,,D\n", 0, 80, "A"},
        {"A,B,,D\n", 1, 80, "B"},
        {"A,B,,D\n", 2, 80, ""},     // between two neighbouring commas
        {"A,B,,D\n", 3, 80, "D\n"},  // the last field keeps the newline
        {"A,B,,D\n", 3, 1, "D"},     // unless the limit cuts it off
        {"A,B,,D\n", 4, 80, ""},     // the line ends first
        {"A,B,\n", 2, 80, ""},       // begins at the newline
        {"A,B,\n", 3, 80, ""},
        {"A\n,B\n", 1, 80, ""},  // the newline ends the walk over the commas
        {"A,B", 1, 80, "B"},     // no newline: the line's end ends the field
        {"A,B", 2, 80, ""},
        {",X\n", 0, 80, ""},
        {",X\n", 1, 80, "X\n"},
        {"", 0, 80, ""},
        {"\n", 0, 80, ""},
        {"G4XYZAB,X\n", 0, 6, "G4XYZA"},
        {"K1ABC\n", 0, 6, "K1ABC\n"},
        {"A," + std::string(100, 'x') + ",C\n", 1, 80, std::string(80, 'x')},
    };
    for (const Case& c : cases) {
        FieldText out;
        out.assign("stale");
        recordField(out, splitRecordLine(c.line), c.n, c.maxChars);
        EXPECT_EQ(out.view(), c.field) << '"' << c.line << "\" field " << c.n;
    }
}

// A field taken from the line split once is the field that a walk over the commas from the
// line's start finds, for lines of commas, newlines, zero bytes and letters in any order.
TEST(RecordField, TheSplitLineGivesWhatAWalkFromTheStartGives) {
    const auto walkedField = [](std::string_view line, int n, std::size_t maxChars) {
        std::size_t at = 0;
        for (int passed = 0; passed < n; ++at) {
            if (at >= line.size() || line[at] == '\n' || line[at] == '\0') return std::string();
            if (line[at] == ',') ++passed;
        }
        if (at >= line.size() || line[at] == '\n' || line[at] == '\0') return std::string();
        std::size_t end = at;
        while (end < line.size() && line[end] != ',' && line[end] != '\0' && end - at < maxChars)
            ++end;
        return std::string(line.substr(at, end - at));
    };
    std::mt19937 random(7);
    const char alphabet[] = {',', ',', ',', '\n', '\0', 'A', 'B', '1'};
    for (int trial = 0; trial < 3000; ++trial) {
        std::string line(random() % 40, ' ');
        for (char& c : line)
            c = alphabet[random() % sizeof alphabet];
        const RecordLine record = splitRecordLine(line);
        for (int n = 0; n < recordFieldCount; ++n) {
            for (const std::size_t maxChars : {std::size_t(6), std::size_t(80)}) {
                FieldText out;
                recordField(out, record, n, maxChars);
                ASSERT_EQ(std::string(out.view()), walkedField(line, n, maxChars))
                    << ::testing::PrintToString(line) << " field " << n;
            }
        }
    }
}

TEST(RecordField, TheRecordsCallsignIsItsKeySqueezed) {
    const struct {
        const char* line;
        const char* callsign;
    } cases[] = {
        {"K 1ABX,Smith\n", "K1ABX "},
        {"W 1QX ,Smith\n", "W1QX  "},
        {"G4XYZAB,Smith\n", "G4XYZA"},
        {"G4XYZ\n", "G4XYZ "},  // the newline of a line of one field is squeezed out
        {",Smith\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recordCallsign(splitRecordLine(c.line)).view(), c.callsign) << c.line;
    }
}

}  // namespace
}  // namespace cbk

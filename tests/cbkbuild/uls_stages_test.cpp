// The dump reader's stages on a few sorted records each: the join by system identifier, the
// licensee rule within one identifier, one line per call sign, and the alias rule.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cbkbuild/spilled_sort.h"
#include "cbkbuild/uls_callsigns.h"
#include "cbkbuild/uls_join.h"
#include "cbkbuild/uls_records.h"
#include "cbkbuild/uls_stages.h"
#include "support/temp_folder.h"

namespace cbkbuild::testing {
namespace {

using cbk::testing::TempFolder;

// The members initialize in the order they are declared, and later ones are built from earlier
// ones: problems from a counter in summary, stages from files and problems. Moving summary or
// problems further down would hand out references to objects not yet constructed.
struct Stages : ::testing::Test {
    TempFolder folder;
    DumpFiles files;
    DumpSummary summary;
    ProblemLog problems{summary.problemsNotShown};
    DumpStages stages{files, Charset::ascii, problems};
    BuildFailure failure;

    // The names are set in the body, when stages has already been built from files. told() passes
    // the same three names on, and the expected texts begin with them, as in "EN.dat:6: ...".
    Stages() {
        files.entities.name = "EN.dat";
        files.amateurs.name = "AM.dat";
        files.headers.name = "HD.dat";
    }

    // The key length has to fit the records that go in: rowKeyLength for HD, AM and EN rows,
    // licenceKeyLength for kept licences, bookKeyLength for book lines and claims.
    SpilledSort sort(std::size_t keyLength) { return SpilledSort(folder.path(), keyLength, 4096); }

    // Turns each logged problem into one "file:line: message" string, so that a test compares the
    // whole list at once and an unexpected extra problem fails it too.
    std::vector<std::string> told() {
        std::vector<std::string> lines;
        for (const DumpProblem& problem :
             problems.take({files.headers.name, files.entities.name, files.amateurs.name}))
            lines.push_back(problem.file + ":" + std::to_string(problem.line) + ": " +
                            problem.message);
        return lines;
    }
};

// An HD row with status "A", the one these tests treat as active. The default stamp 2020100 comes
// back as the grant of the licence made from the row. Callers pass literals for systemId, so its
// text outlasts the row.
HeaderRow active(std::size_t line, std::string_view systemId = "1",
                 std::int64_t grantStamp = 2020100) {
    return HeaderRow{"A", "20100", "30100", grantStamp, systemId, line};
}

AmateurRow amateur(std::size_t line, std::string_view previousCall = "") {
    return AmateurRow{"EXTRA", previousCall, "", 0, line};
}

// The default type "L" makes the row a licensee's; the tests pass "CL" for a contact. Line, call
// sign and last name are what the cases tell rows apart by, so the town is the same in all of
// them.
EntityRow entity(std::size_t line, std::string callsign, std::string entityType = "L",
                 std::string lastName = "SMITH") {
    EntityRow row;
    row.line = line;
    row.callsign = std::move(callsign);
    row.entityType = std::move(entityType);
    row.licence.lastName = std::move(lastName);
    row.licence.city = "TOWN";
    return row;
}

// The numeric id and the text systemId inside the row are given separately, and nothing here
// compares them. A caller keeps them alike, as in id 30 with "30".
std::string headerRecord(std::uint64_t id, const HeaderRow& header) {
    std::string record;
    putHeaderRow(record, id, header);
    return record;
}
std::string amateurRecord(std::uint64_t id, const AmateurRow& row) {
    std::string record;
    putAmateurRow(record, id, row);
    return record;
}
std::string entityRecord(std::uint64_t id, const EntityRow& row) {
    std::string record;
    putEntityRow(record, id, row);
    return record;
}

// Every encoded record decodes to what was put in.
TEST_F(Stages, EachSpilledRecordDecodesAsItWasEncoded) {
    const HeaderRow header = active(7, "4711", 2021033);
    // A decoded row's views point into its record.
    const std::string headerBytes = headerRecord(4711, header);
    const HeaderRow h = headerRowOf(headerBytes);
    // The identifier is read from the record itself, apart from the decoded row, which carries it
    // only as the text "4711".
    EXPECT_EQ(rowIdOf(headerBytes), 4711u);
    EXPECT_EQ(std::string(h.status) + std::string(h.grantDate) + std::string(h.expiryDate) +
                  std::string(h.systemId),
              "A20100301004711");
    EXPECT_EQ(h.grantStamp, 2021033);
    EXPECT_EQ(h.line, 7u);

    AmateurRow am = amateur(8, "K1OLD");
    // Bit 16 is 65536, one more than two bytes can hold, so a record that stored controls in 16
    // bits would bring back 0.
    am.controls = 1u << 16;
    const std::string amateurBytes = amateurRecord(4711, am);
    const AmateurRow a = amateurRowOf(amateurBytes);
    EXPECT_EQ(std::string(a.operatorClass) + "|" + std::string(a.previousCall), "EXTRA|K1OLD");
    EXPECT_EQ(a.controls, 1u << 16);
    EXPECT_EQ(a.line, 8u);

    EntityRow en = entity(9, "K1NEW", "CL");
    en.club = true;
    en.licence.zip = "12345-6789";
    // The record is a temporary here, while the header's and the amateur's are kept in named
    // strings: an EntityRow holds its texts as strings of its own, so they outlast the record.
    const EntityRow e = entityRowOf(entityRecord(4711, en));
    EXPECT_EQ(e.callsign + e.entityType + e.licence.lastName + e.licence.city + e.licence.zip,
              "K1NEWCLSMITHTOWN12345-6789");
    EXPECT_TRUE(e.club);
    EXPECT_EQ(e.line, 9u);

    // The fields are filled by position. The six numbers at the end all differ, so two fields
    // swapped in encoding or decoding show up in the comparison below.
    KeptLicence kept{"K 1NEW", "K1NEW", "K 1NEW,SMITH\n", "K1OLD", "L", 2021033, 12, 9, 3, 8, 4};
    std::string record;
    putLicence(record, kept);
    const KeptLicence k = licenceOf(record);
    // The sort key has to be the callbook's own key for "K 1NEW", since the order of the licences,
    // and through it the order of the book, rests on it.
    EXPECT_EQ(licenceSortKeyOf(record), cbk::sortKeyOf(cbk::CallbookKind::US, "K 1NEW").view());
    EXPECT_EQ(k.key + k.callsign + k.line + k.previousCall + k.entityType,
              "K 1NEWK1NEWK 1NEW,SMITH\nK1OLDL");
    EXPECT_EQ(std::vector<std::uint64_t>({std::uint64_t(k.grant), k.order, k.entityLine,
                                          k.entityControls, k.amateurLine, k.amateurControls}),
              std::vector<std::uint64_t>({2021033, 12, 9, 3, 8, 4}));

    // The string still holds the licence and is not cleared, so this passes only if putClaim
    // writes the record anew instead of appending. The claim is checked before the next put
    // overwrites the bytes it was decoded from.
    putClaim(record, 12, Claim{"K 1OLD", "K1NEW", 2021033, false});
    const BookRecord claim = bookRecordOf(record);
    EXPECT_TRUE(claim.claim);
    EXPECT_EQ(std::string(claim.claimed.previous) + "," + std::string(claim.claimed.callsign),
              "K 1OLD,K1NEW");
    EXPECT_EQ(claim.claimed.grant, 2021033);
    putBookLine(record, cbk::sortKeyOf(cbk::CallbookKind::US, "K 1NEW").view(), 3,
                "K 1NEW,SMITH\n");
    const BookRecord line = bookRecordOf(record);
    EXPECT_FALSE(line.claim);
    EXPECT_EQ(line.line, "K 1NEW,SMITH\n");
}

// The book's line of one identifier's rows: the first licensee's EN row, or the first row when
// the licence has no licensee; the licence keeps the place of the row that made it first.
TEST_F(Stages, TheLicenseeRowIsTheOneTheBookShows) {
    struct Case {
        const char* name;
        std::vector<EntityRow> rows;
        std::string lastName;
        std::size_t order;
    } cases[] = {
        {"licensee alone", {entity(10, "K1AB", "L", "LEE")}, "LEE", 10},
        {"contact, then licensee",
         {entity(10, "K1AB", "CL", "TRUSTEE"), entity(11, "K1AB", "L", "CLUB")},
         "CLUB",
         10},
        {"licensee, then contact",
         {entity(10, "K1AB", "L", "CLUB"), entity(11, "K1AB", "CL", "TRUSTEE")},
         "CLUB",
         10},
        {"two licensees: the first",
         {entity(10, "K1AB", "L", "FIRST"), entity(11, "K1AB", "L", "SECOND")},
         "FIRST",
         10},
        {"contact only", {entity(10, "K1AB", "CL", "TRUSTEE")}, "TRUSTEE", 10},
    };
    for (const Case& c : cases) {
        IdBatch batch;
        // Rows says where an identifier's records start in the batch and how many there are of
        // each kind. The records are therefore added kind by kind, headers, then amateurs, then
        // entities, and what add returns counts them.
        IdBatch::Rows rows{0, 0, 0, 0};
        rows.headers += batch.add(headerRecord(1, active(3)));
        rows.amateurs += batch.add(amateurRecord(1, amateur(4, "K1OLD")));
        for (const EntityRow& row : c.rows)
            rows.entities += batch.add(entityRecord(1, row));
        DumpSummary counts;
        const auto kept = licenceOfIdentifier(stages, batch, rows, counts);
        ASSERT_TRUE(kept) << c.name;
        EXPECT_EQ(kept->key, "K 1AB ") << c.name;
        // The key fills positions 0 to 5 and its comma is at 6, so the search from 7 finds the
        // comma that ends the last name. For "K 1AB ,LEE," that is position 10, which leaves "K
        // 1AB ,LEE".
        EXPECT_EQ(kept->line.substr(0, kept->line.find(',', 7)), "K 1AB ," + c.lastName) << c.name;
        EXPECT_EQ(kept->order, c.order) << c.name;
        EXPECT_EQ(kept->previousCall, "K1OLD") << c.name;
        EXPECT_EQ(kept->grant, 2020100) << c.name;
        EXPECT_EQ(kept->amateurLine, 4u) << c.name;
    }
    // The problem log is shared by all cases, so this one check covers them all: choosing between
    // licensee and contact, or between two licensees, is no problem to report.
    EXPECT_TRUE(told().empty());
}

// Four identifiers share one batch: 1 has only an expired header, 2 has two active headers and no
// AM row, 3 has no header, and 4 has a header but no EN row. Only 2 gives a licence.
TEST_F(Stages, AnIdentifierWithoutActiveHeaderOrWithASecondOneKeepsWhatTheRulesSay) {
    IdBatch batch;
    IdBatch::Rows expired{batch.spans.size(), 0, 0, 0};
    expired.headers += batch.add(headerRecord(1, HeaderRow{"E", "", "", -1, "1", 2}));
    expired.entities += batch.add(entityRecord(1, entity(5, "K1AB")));
    // The start is the batch's size at this moment, so each Rows has to be made after the previous
    // identifier's records are in and before its own are added.
    IdBatch::Rows twice{batch.spans.size(), 0, 0, 0};
    twice.headers += batch.add(headerRecord(2, active(3, "2")));
    twice.headers += batch.add(headerRecord(2, active(9, "2")));
    twice.entities += batch.add(entityRecord(2, entity(6, "K1CD")));
    IdBatch::Rows none{batch.spans.size(), 0, 0, 0};
    none.entities += batch.add(entityRecord(3, entity(7, "K1EF")));
    IdBatch::Rows noEntity{batch.spans.size(), 0, 0, 0};
    noEntity.headers += batch.add(headerRecord(4, active(4, "4")));

    DumpSummary counts;
    EXPECT_FALSE(licenceOfIdentifier(stages, batch, expired, counts));
    const auto kept = licenceOfIdentifier(stages, batch, twice, counts);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->callsign, "K1CD");
    EXPECT_FALSE(licenceOfIdentifier(stages, batch, none, counts));
    EXPECT_FALSE(licenceOfIdentifier(stages, batch, noEntity, counts));
    EXPECT_EQ(counts.notActive["E"], 1u);
    EXPECT_EQ(counts.malformedRows, 1u);
    EXPECT_EQ(counts.withoutHeader, 1u);
    // None of the four identifiers has an AM row, yet the count is 1: the missing row counts only
    // for identifier 2, the one that gives a licence.
    EXPECT_EQ(counts.withoutAmateur, 1u);
    EXPECT_EQ(counts.activeWithoutEntity, 1u);
    // The expired header and the active one without an EN row appear only in the counts. The other
    // three findings are told as well, each at the line of the row concerned.
    EXPECT_EQ(told(),
              std::vector<std::string>(
                  {"HD.dat:9: a second HD row for unique system identifier 2 (the first is at "
                   "line 3): left out",
                   "EN.dat:6: no AM row for call sign K1CD: kept without operator class and "
                   "previous call sign",
                   "EN.dat:7: no HD row for call sign \"K1EF\": left out"}));
}

// The three sorts come together by identifier, whatever order their rows were added in, and the
// licences go on sorted by call sign in the book's order: alike with worker threads and without.
TEST_F(Stages, TheJoinBringsEachIdentifiersRowsTogether) {
    for (const bool threaded : {false, true}) {
        // The three row sorts share one key length and are keyed by identifier, so they come out
        // in the same order and can be read side by side.
        SpilledSort headers = sort(rowKeyLength);
        SpilledSort amateurs = sort(rowKeyLength);
        SpilledSort entities = sort(rowKeyLength);
        SpilledSort licences = sort(licenceKeyLength);
        // Identifier 30: W1AA; 10: K2BB; 20: K1CC, whose AM row gives its previous call sign.
        ASSERT_TRUE(headers.add(headerRecord(30, active(1, "30"))));
        ASSERT_TRUE(headers.add(headerRecord(10, active(2, "10"))));
        ASSERT_TRUE(headers.add(headerRecord(20, active(3, "20"))));
        // Each sort gets its rows in a different order: identifier 20 is the third header, the
        // first AM row and the second EN row. Pairing rows by position would give K1OLD to the
        // wrong licence.
        ASSERT_TRUE(amateurs.add(amateurRecord(20, amateur(1, "K1OLD"))));
        ASSERT_TRUE(amateurs.add(amateurRecord(30, amateur(2))));
        ASSERT_TRUE(amateurs.add(amateurRecord(10, amateur(3))));
        ASSERT_TRUE(entities.add(entityRecord(10, entity(1, "K2BB"))));
        ASSERT_TRUE(entities.add(entityRecord(20, entity(2, "K1CC"))));
        ASSERT_TRUE(entities.add(entityRecord(30, entity(3, "W1AA"))));
        // The row sorts have to be finished before the join reads them. The licences sort is not
        // finished here: joinDump fills it and has to leave it ready for the reading loop below.
        ASSERT_TRUE(headers.finish() && amateurs.finish() && entities.finish());
        DumpSummary joined;
        ASSERT_TRUE(
            joinDump(stages, threaded, headers, amateurs, entities, licences, joined, failure))
            << failure.why();
        std::vector<std::string> callsigns;
        std::string_view record;
        while (licences.next(record)) {
            const KeptLicence licence = licenceOf(record);
            callsigns.push_back(licence.callsign + "<" + licence.previousCall);
        }
        // The suffix first: AA, BB, CC.
        EXPECT_EQ(callsigns, std::vector<std::string>({"W1AA<", "K2BB<", "K1CC<K1OLD"}))
            << threaded;
        EXPECT_EQ(joined.withoutAmateur + joined.withoutHeader + joined.malformedRows, 0u);
    }
}

// Of the licences of one call sign the first is kept; the book's sort then gives each record
// line, and an alias line for each previous call sign that no record line holds, leading to the
// claimant granted last.
TEST_F(Stages, OneLinePerCallSignAndAnAliasForEachPreviousCallSignNoneHolds) {
    SpilledSort licences = sort(licenceKeyLength);
    SpilledSort book = sort(bookKeyLength);
    // The one number serves as both order and entityLine, so it decides which of two licences of a
    // call sign comes first and is also the EN.dat line a problem names.
    const auto add = [&](std::string key, std::string callsign, std::string previous,
                         std::int64_t grant, std::size_t line) {
        KeptLicence licence;
        licence.key = key;
        licence.callsign = callsign;
        licence.line = key + ",HOLDER OF " + callsign + "\n";
        licence.previousCall = previous;
        licence.entityType = "L";
        licence.grant = grant;
        licence.order = line;
        licence.entityLine = line;
        std::string record;
        putLicence(record, licence);
        ASSERT_TRUE(licences.add(record));
    };
    add("K 1AB ", "K1AB", "W1ZZ", 2019001, 1);
    add("K 1CD ", "K1CD", "W1ZZ", 2021001, 2);   // granted last: W1ZZ leads here
    add("K 1EF ", "K1EF", "K1AB", 2022001, 3);   // K1AB is held: no alias
    add("K 1GH ", "K1GH", "K1GH", 2022001, 4);   // its own call sign: held, not counted
    // This grant, 2023001, is later than the 2019001 of the first K1AB, but between licences of
    // one call sign the order decides, and 1 comes before 5. The grant matters only between
    // claimants of a previous call sign.
    add("K 1AB ", "K1AB", "", 2023001, 5);       // K1AB again: left out
    add("K 1JK ", "K1JK", "G4ABC", 2022001, 6);  // not a US call sign: no alias
    ASSERT_TRUE(licences.finish());
    // This fills the book with record lines and with claims to previous call signs. Whether a
    // claim becomes an alias is settled only in writeBookLines, when the sorted book shows whether
    // a record line holds that call sign.
    ASSERT_TRUE(keepFirstOfEachCallsign(stages, licences, book, summary, failure)) << failure.why();
    std::vector<std::string> lines;
    ASSERT_TRUE(writeBookLines(
        book,
        [&](std::string_view line) {
            // The line is copied, as the view is only lent for the call. It comes without the line
            // end that the licence's line was stored with.
            lines.emplace_back(line);
            return true;
        },
        summary, failure))
        << failure.why();
    // The alias stands in its sorted place among the record lines, and W1ZZ comes last because the
    // suffix ZZ sorts after JK.
    EXPECT_EQ(lines, std::vector<std::string>({"K 1AB ,HOLDER OF K1AB", "K 1CD ,HOLDER OF K1CD",
                                               "K 1EF ,HOLDER OF K1EF", "K 1GH ,HOLDER OF K1GH",
                                               "K 1JK ,HOLDER OF K1JK", "W 1ZZ ,K1CD"}));
    EXPECT_EQ(summary.kept, 5u);
    EXPECT_EQ(summary.duplicates, 1u);
    EXPECT_EQ(summary.aliases, 1u);
    // Only K1EF's claim to K1AB counts here. K1GH names its own call sign, which is held too but
    // is no change of call sign.
    EXPECT_EQ(summary.previousHeld, 1u);
    // W1ZZ is claimed by K1AB and K1CD: one previous call sign claimed twice, counted once, and
    // one alias line in the book.
    EXPECT_EQ(summary.previousClaimedTwice, 1u);
    EXPECT_EQ(summary.previousNotUs, 1u);
    EXPECT_EQ(told(), std::vector<std::string>(
                          {"EN.dat:5: call sign K1AB again (first at line 1): left out",
                           "EN.dat:6: previous call sign \"G4ABC\" of K1JK is not one the US "
                           "callbook can hold: no alias"}));
}

TEST_F(Stages, ASinkThatRefusesALineEndsTheWritingWithAFailure) {
    SpilledSort book = sort(bookKeyLength);
    std::string record;
    // Two lines go in, so that the count at the end can tell a writer that stops at the refusal
    // from one that goes on to the second line.
    for (const char* key : {"K 1AB ", "K 1CD "}) {
        putBookLine(record, cbk::sortKeyOf(cbk::CallbookKind::US, key).view(), 1,
                    std::string(key) + ",X\n");
        ASSERT_TRUE(book.add(record));
    }
    ASSERT_TRUE(book.finish());
    std::size_t given = 0;
    // On the first call given becomes 1, and 1 < 1 is false, so the sink refuses the very first
    // line.
    EXPECT_FALSE(writeBookLines(
        book, [&](std::string_view) { return ++given < 1; }, summary, failure));
    EXPECT_EQ(given, 1u);
    EXPECT_EQ(failure.why(), "the book could not be written");
}

}  // namespace
}  // namespace cbkbuild::testing

/*
 * Turns licences sorted by call sign into the lines of the book, in two passes joined by a second
 * sort. The first pass keeps one licence of each call sign and adds to that sort its line and,
 * where it names a usable previous call sign, a claim on it. The second pass reads the result in
 * groups of equal sort key and decides for each group whether a record line, an alias or nothing
 * is written. It can run only after the first has finished the book sort. Problems and counts go
 * to the stages and the summary and do not stop either pass; a failed sort or a refused line does.
 */
#include "cbkbuild/uls_callsigns.h"

#include <span>

#include "cbkbuild/tool_support.h"
#include "cbkbuild/uls_records.h"
#include "cbkbuild/uls_rows.h"
#include "cbkbuild/uls_values.h"

namespace cbkbuild {

namespace {

// A sort's next() returns false at the end and on failure alike, so both passes must ask here
// after their loops.
bool sortFailed(const SpilledSort& sort, BuildFailure& failure) {
    return failure.take(sort.failure());
}

// The fields of a licence that reaches the book and held control characters, told as its
// other problems are.
void tellControls(const DumpStages& stages, const SourceInput& input, std::size_t line,
                  std::string_view callsign, ControlFields controls,
                  std::span<const NamedField> fields, DumpSummary& summary) {
    for (const NamedField& field : fields) {
        // Bit n of the mask stands for field number n: field 7 is told when the mask holds 1 << 7,
        // which is 128.
        if ((controls & (ControlFields(1) << field.number)) == 0) continue;
        ++summary.controlCharacterFields;
        stages.problem(input, line,
                       controlCharactersMessage("field " + std::to_string(field.number) + " (" +
                                                    std::string(field.name) + ")",
                                                callsign));
    }
}

}  // namespace

bool keepFirstOfEachCallsign(const DumpStages& stages, SpilledSort& licences, SpilledSort& book,
                             DumpSummary& summary, BuildFailure& failure) {
    const SourceInput& entities = stages.files.entities;
    std::string keyOfFirst;
    std::size_t lineOfFirst = 0;
    bool any = false;
    std::string record;
    std::string_view sorted;
    while (licences.next(sorted)) {
        const std::string_view sortKey = licenceSortKeyOf(sorted);
        const KeptLicence licence = licenceOf(sorted);
        // The test on `any` keeps the first record from being compared with a key not yet set.
        // Later duplicates leave keyOfFirst and lineOfFirst alone, so a third licence is also
        // reported against the first one's line.
        if (any && sortKey == keyOfFirst) {
            ++summary.duplicates;
            stages.problem(entities, licence.entityLine,
                           "call sign " + licence.callsign + " again (first at line " +
                               std::to_string(lineOfFirst) + "): left out");
            continue;
        }
        any = true;
        // Copied, because the bytes behind `sorted` last only until the next call of next().
        keyOfFirst.assign(sortKey);
        lineOfFirst = licence.entityLine;
        tellControls(stages, entities, licence.entityLine, licence.callsign, licence.entityControls,
                     entityTextFields, summary);
        tellControls(stages, stages.files.amateurs, licence.amateurLine, licence.callsign,
                     licence.amateurControls, amateurTextFields, summary);
        ++summary.kept;
        if (licence.entityType == licenseeContactEntity) ++summary.contactOnly;
        putBookLine(record, keyOfFirst, licence.order, licence.line);
        // A failed add only ends the loop; the return below picks up the reason from the sort.
        if (!book.add(record)) break;
        if (licence.previousCall.empty()) continue;
        const auto previous = usCallbookKey(licence.previousCall);
        if (!previous) {
            ++summary.previousNotUs;
            stages.problem(entities, licence.entityLine,
                           "previous call sign " + inQuotes(licence.previousCall) + " of " +
                               licence.callsign + " is not one the US callbook can hold: no alias");
            continue;
        }
        // The last member marks a licence that names its own call sign as its previous one, so
        // that writeBookLines does not count it as held by another.
        putClaim(record, licence.order,
                 Claim{*previous, licence.callsign, licence.grant, *previous == licence.key});
        if (!book.add(record)) break;
    }
    // The book sort is finished only when neither sort has failed. If finishing fails, the last
    // term takes over its failure and makes the result false.
    return !sortFailed(licences, failure) && !sortFailed(book, failure) &&
           (book.finish() || !sortFailed(book, failure));
}

bool writeBookLines(SpilledSort& book, const std::function<bool(std::string_view line)>& sink,
                    DumpSummary& summary, BuildFailure& failure) {
    std::string group;
    bool held = false;
    std::size_t claims = 0;
    std::string aliasKey;
    std::string holder;
    std::int64_t holderGrant = -1;
    bool sinkFailed = false;
    // Writes the alias of the group just read, unless a record line holds the call sign or nobody
    // claimed it. Before the first group claims is 0, so the call does nothing.
    const auto endGroup = [&] {
        if (held || claims == 0 || sinkFailed) return;
        ++summary.aliases;
        sinkFailed = !sink(aliasKey + "," + holder);
    };
    std::string_view sorted;
    while (!sinkFailed && book.next(sorted)) {
        const BookRecord record = bookRecordOf(sorted);
        if (record.sortKey != group) {
            endGroup();
            group.assign(record.sortKey);
            held = false;
            claims = 0;
        }
        // This relies on the sort order: a group's record line must come before its claims, since
        // the claims look at `held` to know that no alias is wanted.
        if (!record.claim) {
            held = true;
            std::string_view line = record.line;
            if (line.ends_with('\n')) line.remove_suffix(1);
            sinkFailed = !sink(line);
            continue;
        }
        const Claim& claim = record.claimed;
        if (held) {
            if (!claim.self) ++summary.previousHeld;
            continue;
        }
        if (claims++ == 0) {
            aliasKey.assign(claim.previous);
            holder.assign(claim.callsign);
            holderGrant = claim.grant;
            continue;
        }
        // Counted at the second claim only, so a call sign claimed by four licences still adds
        // one.
        if (claims == 2) ++summary.previousClaimedTwice;
        // The one who gave the call sign up last is the one it leads to.
        if (claim.grant > holderGrant) {
            // Only a later grant displaces the holder, so on a tie the claim that sorts first
            // stays: of grants 10, 30 and 30 the second wins.
            holder.assign(claim.callsign);
            holderGrant = claim.grant;
        }
    }
    // No further record follows the last group to close it, so its alias is written here.
    endGroup();
    if (sinkFailed) failure.fail("the book could not be written");
    return !sortFailed(book, failure) && !sinkFailed;
}

}  // namespace cbkbuild

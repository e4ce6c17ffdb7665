#pragma once

// The join of the dump's three files by system identifier: the rows of each identifier come
// together from the three sorts, and the licence they make, when one is kept, goes on to the
// sort by call sign. Of a licence's EN rows the licensee's is the one the book shows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cbkbuild/spilled_sort.h"
#include "cbkbuild/uls_records.h"
#include "cbkbuild/uls_stages.h"

namespace cbkbuild {

/// The rows of a run of system identifiers, each record whole as sorted, in one piece of memory.
struct IdBatch {
    /// One identifier's rows: `headers` HD rows from `first`, then its AM and its EN rows.
    struct Rows {
        std::size_t first;
        std::size_t headers;
        std::size_t amateurs;
        std::size_t entities;
    };
    std::string bytes;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::vector<Rows> ids;

    void clear();
    /// Adds a record after the others; gives 1, for counting.
    std::size_t add(std::string_view record);
    std::string_view row(std::size_t i) const;
};

/// The licence that one identifier's rows make, if one is kept: the first HD row (a second is
/// reported and left out) must say the licence is active, its first AM row gives the class and
/// the previous call sign, and its EN row the holder: the first, or the first licensee's row
/// after a licensee-contact row. What is left out is counted in `counts` and reported.
std::optional<KeptLicence> licenceOfIdentifier(const DumpStages& stages, const IdBatch& batch,
                                               const IdBatch::Rows& rows, DumpSummary& counts);

/// Joins the three sorts, as they come out sorted, into `licences`, and finishes that sort; with
/// `threaded`, batches of identifiers are made into licences by worker threads. Counts into
/// `summary`. False, with `failure` set when it was empty, when a sort failed.
bool joinDump(const DumpStages& stages, bool threaded, SpilledSort& headers, SpilledSort& amateurs,
              SpilledSort& entities, SpilledSort& licences, DumpSummary& summary,
              BuildFailure& failure);

}  // namespace cbkbuild

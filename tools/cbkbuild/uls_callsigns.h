#pragma once

// One line per call sign, and the alias rule: of the licences sorted by call sign the first of
// each is kept, its record line and its claim on a previous call sign go to the sort in the
// book's order, and from that sort come the book's lines, with an alias line for each previous
// call sign that no licence holds, to the claimant granted last.

#include <functional>
#include <string>
#include <string_view>

#include "cbkbuild/spilled_sort.h"
#include "cbkbuild/uls_stages.h"

namespace cbkbuild {

/// Takes the licences as `licences` gives them, sorted by call sign, into `book`, and finishes
/// that sort. A call sign's licences after its first are reported and left out; so is a claim
/// on a previous call sign the book cannot hold. Counts into `summary`. False, with `failure`
/// set when it was empty, when a sort failed.
bool keepFirstOfEachCallsign(const DumpStages& stages, SpilledSort& licences, SpilledSort& book,
                             DumpSummary& summary, BuildFailure& failure);

/// Gives `sink` each line of the book in its order, without its LF: the record lines, and an
/// alias line "PREVIOUS,CURRENT" for each previous call sign that no record line holds. Of
/// several claims on one call sign the latest grant wins. False, with `failure` set when it
/// was empty, when the sink refused a line or the sort failed.
bool writeBookLines(SpilledSort& book, const std::function<bool(std::string_view line)>& sink,
                    DumpSummary& summary, BuildFailure& failure);

}  // namespace cbkbuild

// lookupCallsign on the large books, with the page cache warm: the whole answer of one
// callsign, index search, bisection, scan, formatting and White Pages included.

#include <benchmark/benchmark.h>

#include "bench_installation.h"
#include "callbook/lookup.h"
#include "server/answer_text.h"
#include "whitepages/home_bbs.h"

namespace {

using cbk::bench::benchInstallation;
using cbk::bench::benchKeys;

// One callsign's answer as a reply holds it: the look-up and its text, then the home BBS of a
// found record. False when a look-up ends the run.
bool answer(cbk::TextsFile& texts, cbk::LookupContext& lookup, cbk::WhitePagesContext& whitePages,
            cbk::ReplyText& resultText, const cbk::CallsignText& callsign) {
    const cbk::CallbookAnswer found = cbk::lookupCallsign(lookup, callsign.view());
    // Nothing has been appended at this point, so the caller's text stays as it was.
    if (found.kind == cbk::AnswerKind::runEnds) return false;
    const cbk::CallsignText station =
        cbk::appendCallbookAnswer(texts, resultText, found, lookup.platform.currentYear());
    // An alias or a callsign that was not found is complete with its callbook text; only a record
    // has a station whose home BBS can be asked for.
    if (found.kind != cbk::AnswerKind::record) return true;
    const cbk::HomeBbsAnswer home = cbk::homeBbsLookup(whitePages, station.view());
    if (home.kind == cbk::HomeBbsAnswer::Kind::runEnds) return false;
    if (home.kind == cbk::HomeBbsAnswer::Kind::known)
        cbk::appendHomeBbsLine(texts, resultText, home.homeBbs.view());
    return true;
}

// Answers each key once and stops at the first look-up that ends the run. It adds to answered for
// each key that left some text, whatever kind of answer that text gives.
bool lookUpAll(cbk::TextsFile& texts, cbk::LookupContext& lookup,
               cbk::WhitePagesContext& whitePages, const std::vector<cbk::CallsignText>& keys,
               std::size_t& answered) {
    cbk::ReplyText resultText;
    for (const cbk::CallsignText& key : keys) {
        // One buffer serves all keys, so it must be emptied first or the text of an earlier key
        // would count for this one.
        resultText.clear();
        if (!answer(texts, lookup, whitePages, resultText, key)) return false;
        answered += resultText.empty() ? 0 : 1;
    }
    return true;
}

void lookupCallsign(benchmark::State& state, const char* keyList) {
    cbk::bench::BenchInstallation& installation = benchInstallation();
    if (!installation.problem.empty()) {
        state.SkipWithError(installation.problem.c_str());
        return;
    }
    const std::vector<cbk::CallsignText>& keys = benchKeys(keyList);
    if (keys.empty()) {
        state.SkipWithError("no keys: run bench/run first");
        return;
    }
    cbk::platform::Platform& system = cbk::platform::systemPlatform();
    cbk::TextsFile& texts = installation.texts;
    // Both contexts share this object, as the callbook and White Pages look-ups belong to one run.
    cbk::RunEnd runEnd;
    cbk::LookupContext lookup{system, installation.settings, *installation.callbookFiles, runEnd};
    cbk::WhitePagesContext whitePages{system, installation.settings, *installation.whitePagesFiles,
                                      runEnd};
    std::size_t answered = 0;
    // The first round warms the page cache and the run.
    if (!lookUpAll(texts, lookup, whitePages, keys, answered)) {
        state.SkipWithError("a look-up ended the run");
        return;
    }
    std::size_t next = 0;
    cbk::ReplyText resultText;
    for (auto _ : state) {
        const cbk::CallsignText& callsign = keys[next];
        // The keys are taken in turn and start over at the end: three keys give the indexes 0, 1,
        // 2, 0.
        next = next + 1 == keys.size() ? 0 : next + 1;
        resultText.clear();
        // The result can be ignored because the first round has already taken every key through
        // without the run ending.
        answer(texts, lookup, whitePages, resultText, callsign);
        benchmark::DoNotOptimize(resultText.length);
    }
    state.SetItemsProcessed(state.iterations());
    // The share of keys that gave text in the first round: 490 of 500 shows as 0.98.
    state.counters["answered"] = double(answered) / double(keys.size());
}

BENCHMARK_CAPTURE(lookupCallsign, us_found, "us-found");
BENCHMARK_CAPTURE(lookupCallsign, us_missing, "us-missing");
BENCHMARK_CAPTURE(lookupCallsign, us_alias, "us-alias");
BENCHMARK_CAPTURE(lookupCallsign, dx_found, "dx-found");
BENCHMARK_CAPTURE(lookupCallsign, dx_missing, "dx-missing");

}  // namespace

// Defines main for the benchmark program, so no other file linked into it may define one.
BENCHMARK_MAIN();

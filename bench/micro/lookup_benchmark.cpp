// lookupCallsign on the large books, with the page cache warm: the whole answer of one
// callsign, index search, bisection, scan, formatting and White Pages included.

#include <benchmark/benchmark.h>

#include "bench_installation.h"
#include "callbook/lookup.h"
#include "common/run_end.h"
#include "whitepages/home_bbs.h"

namespace {

using cbk::bench::benchInstallation;
using cbk::bench::benchKeys;

// One callsign's answer as a reply holds it: the look-up, then the home BBS of a found record.
void answer(cbk::LookupContext& lookup, cbk::WhitePagesContext& whitePages,
            cbk::ReplyText& resultText, cbk::CallsignText callsign) {
    cbk::FoundRecord record = cbk::lookupCallsign(lookup, resultText, callsign);
    if (record.found) cbk::homeBbsLookup(whitePages, resultText, record.callsign);
}

void lookUpAll(cbk::LookupContext& lookup, cbk::WhitePagesContext& whitePages,
               const std::vector<cbk::CallsignText>& keys, std::size_t& answered) {
    cbk::ReplyText resultText;
    for (const cbk::CallsignText& key : keys) {
        resultText.clear();
        answer(lookup, whitePages, resultText, key);
        answered += resultText.empty() ? 0 : 1;
    }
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
    cbk::LookupContext lookup{system, installation.settings, installation.texts,
                              *installation.callbookFiles};
    cbk::WhitePagesContext whitePages{system, installation.settings, installation.texts,
                                      *installation.whitePagesFiles};
    std::size_t answered = 0;
    try {
        lookUpAll(lookup, whitePages, keys, answered);  // warms the page cache and the run
        std::size_t next = 0;
        cbk::ReplyText resultText;
        for (auto _ : state) {
            const cbk::CallsignText& callsign = keys[next];
            next = next + 1 == keys.size() ? 0 : next + 1;
            resultText.clear();
            answer(lookup, whitePages, resultText, callsign);
            benchmark::DoNotOptimize(resultText.length);
        }
    } catch (const cbk::RunEnd&) {
        state.SkipWithError("a look-up ended the run");
        return;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["answered"] = double(answered) / double(keys.size());
}

BENCHMARK_CAPTURE(lookupCallsign, us_found, "us-found");
BENCHMARK_CAPTURE(lookupCallsign, us_missing, "us-missing");
BENCHMARK_CAPTURE(lookupCallsign, us_alias, "us-alias");
BENCHMARK_CAPTURE(lookupCallsign, dx_found, "dx-found");
BENCHMARK_CAPTURE(lookupCallsign, dx_missing, "dx-missing");

}  // namespace

BENCHMARK_MAIN();

// lookupCallsign on the large books, with the page cache warm: the whole answer of one
// callsign, index search, bisection, scan, formatting and White Pages included.

#include <benchmark/benchmark.h>

#include "bench_installation.h"
#include "callbook/lookup.h"
#include "common/run_end.h"

namespace {

using cbk::bench::benchInstallation;
using cbk::bench::benchKeys;

void lookUpAll(cbk::LookupContext& context, const std::vector<cbk::CallsignText>& keys,
               std::size_t& answered) {
    cbk::ReplyText resultText;
    for (const cbk::CallsignText& key : keys) {
        cbk::CallsignText callsign = key;
        resultText.clear();
        cbk::lookupCallsign(context, resultText, callsign);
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
    cbk::LookupContext context{cbk::platform::systemPlatform(), installation.settings,
                               installation.texts};
    std::size_t answered = 0;
    try {
        lookUpAll(context, keys, answered);  // warms the page cache
        std::size_t next = 0;
        cbk::ReplyText resultText;
        for (auto _ : state) {
            cbk::CallsignText callsign = keys[next];
            next = next + 1 == keys.size() ? 0 : next + 1;
            resultText.clear();
            cbk::lookupCallsign(context, resultText, callsign);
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

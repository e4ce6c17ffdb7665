// The request scanning: the callsign tokens of a title and a body line, the title's route,
// and taking a message's list of ten callsigns apart again for the look-ups.

#include <benchmark/benchmark.h>

#include "server/request_scanning.h"

namespace {

constexpr std::string_view title = "K1ABC WA6XYZ G4XYZ VE3ABC IK2ABC @ N0BBS.#NE.USA.NOAM";
constexpr std::string_view bodyLine = "N2AB KB9XYZ GM3ABC IZ1ABC VA7XY";
// No word here has a digit, unlike the callsigns in the other lines, so this measures a line of
// plain prose.
constexpr std::string_view proseLine = "Please look these up as well:";
constexpr std::string_view callList =
    "K1ABC WA6XYZ G4XYZ VE3ABC IK2ABC N2AB KB9XYZ GM3ABC IZ1ABC VA7XY ";

void takeTitle(benchmark::State& state) {
    cbk::ScanText line;
    cbk::ScanText list;
    cbk::RouteText route;
    for (auto _ : state) {
        // The line is filled again in every iteration so that each one starts from the full title,
        // whatever the calls leave in it. The route is taken before the callsigns are collected
        // from the same line.
        line.assign(title);
        list.clear();
        benchmark::DoNotOptimize(cbk::takeTitleRoute(line, route));
        cbk::collectCallsigns(list, line);
        benchmark::DoNotOptimize(list.length);
    }
}

void collectCallsigns(benchmark::State& state, std::string_view text) {
    cbk::ScanText line;
    cbk::ScanText list;
    for (auto _ : state) {
        line.assign(text);
        list.clear();
        cbk::collectCallsigns(list, line);
        benchmark::DoNotOptimize(list.length);
    }
}

void takeCallListApart(benchmark::State& state) {
    cbk::ScanText list;
    cbk::ScanText token;
    for (auto _ : state) {
        // The loop below uses the list up, so it needs a new copy each time.
        list.assign(callList);
        int taken = 0;
        // Ends when the list is empty or no further token is found; if all ten callsigns are
        // taken, the count ends at 10.
        while (!list.empty() && cbk::nextCallsignToken(token, list))
            ++taken;
        benchmark::DoNotOptimize(taken);
    }
}

BENCHMARK(takeTitle);
BENCHMARK_CAPTURE(collectCallsigns, body_line, bodyLine);
BENCHMARK_CAPTURE(collectCallsigns, prose_line, proseLine);
BENCHMARK(takeCallListApart);

}  // namespace

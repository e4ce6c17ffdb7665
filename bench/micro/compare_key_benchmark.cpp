// compareKey in both sort orders: the comparison every bisection step and scanned line makes.

#include <benchmark/benchmark.h>

#include <string_view>

#include "callbook/line_reader.h"

namespace {

// The key is a bare callsign in the book's form, while the line is a whole book line with its
// fields and LF.
struct KeyCase {
    cbk::CallbookKind kind;
    std::string_view key;
    std::string_view line;
};

constexpr std::string_view usLine =
    "K 1ABC,SMITH,,JOHN,A,,19045,29045,1234 MAIN ST,SPRINGFIELD,IL,62704,GEN,KB9XYZ,TECH\n";
constexpr std::string_view dxLine =
    "G4XYZ,JONES,,DAVID,,52045,19200,29200,12 HIGH STREET,READING,BERKS,RG1 2AB,FULL,,\n";

void compareKey(benchmark::State& state, KeyCase keyCase) {
    for (auto _ : state) {
        // Local copies passed through DoNotOptimize keep the compiler from working the comparison
        // out from constants it can see.
        std::string_view key = keyCase.key;
        std::string_view line = keyCase.line;
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(cbk::compareKey(keyCase.kind, key, line));
    }
}

BENCHMARK_CAPTURE(compareKey, us_equal, {cbk::CallbookKind::US, "K 1ABC", usLine});
// The keys differ from the line's only in the sixth character, D against C, so the common part is
// as long as it can be.
BENCHMARK_CAPTURE(compareKey, us_differs_in_suffix, {cbk::CallbookKind::US, "K 1ABD", usLine});
BENCHMARK_CAPTURE(compareKey, us_differs_in_prefix, {cbk::CallbookKind::US, "W 1ABC", usLine});
BENCHMARK_CAPTURE(compareKey, dx_equal, {cbk::CallbookKind::UK, "G4XYZ", dxLine});
// G4XY is a true prefix of the line's G4XYZ, so the end of the key decides and not a differing
// character.
BENCHMARK_CAPTURE(compareKey, dx_shorter_key, {cbk::CallbookKind::UK, "G4XY", dxLine});
BENCHMARK_CAPTURE(compareKey, dx_differs_first, {cbk::CallbookKind::UK, "M0XYZ", dxLine});

}  // namespace

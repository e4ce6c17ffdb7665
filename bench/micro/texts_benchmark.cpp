// The texts look-up: every single-line text and text block is found by reading the texts
// file from its start, as a formatted record asks for up to ten of them.

#include <benchmark/benchmark.h>

#include "bench_installation.h"
#include "settings/texts_file.h"

namespace {

// Appends the text or block `state.range(0)` with `append` again and again.
template <void (*append)(cbk::TextsFile&, cbk::ReplyText&, int)>
void appendNumbered(benchmark::State& state) {
    cbk::TextsFile& texts = cbk::bench::sampleTexts();
    if (!cbk::platform::isOpen(texts.file)) {
        state.SkipWithError("the sample texts file cannot be opened");
        return;
    }
    const int number = int(state.range(0));
    cbk::ReplyText buffer;
    for (auto _ : state) {
        buffer.clear();
        append(texts, buffer, number);
        benchmark::DoNotOptimize(buffer.length);
    }
}

void appendText(benchmark::State& state) {
    appendNumbered<cbk::appendText>(state);
}
void appendTextBlock(benchmark::State& state) {
    appendNumbered<cbk::appendTextBlock>(state);
}

// A month name (1), a label (13), the home-BBS label (18), the reply title (19).
BENCHMARK(appendText)->Arg(1)->Arg(13)->Arg(18)->Arg(19);
// Not found (5), alias (6), the introduction (11).
BENCHMARK(appendTextBlock)->Arg(5)->Arg(6)->Arg(11);

}  // namespace

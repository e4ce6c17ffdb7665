/*
 * Reads a build's words into BuildOptions and runs the steps of a build, each only if the one
 * before succeeded. The source is opened before RootUpdate is made, so an unreadable source ends
 * the run before the tree is touched by it.
 */
#include "cbkbuild/build_run.h"

#include "cbkbuild/tool_support.h"

namespace cbkbuild {

OptionsRead readBuildOptions(Arguments arguments, std::string_view sourceOption,
                             BuildOptions& options) {
    const auto source = optionValue(arguments, sourceOption);
    const auto root = optionValue(arguments, "--root");
    if (!source || !root || !positionalWords(arguments).empty()) return OptionsRead::usage;
    // Both told when both are wrong.
    const auto charset = charsetOption(arguments);
    const auto keptTrees = keptTreesOption(arguments);
    // Nothing is stored until all values are good, so `options` is unchanged after usage or
    // refused.
    if (!charset || !keptTrees) return OptionsRead::refused;
    options.source = std::filesystem::path(*source);
    options.root = std::filesystem::path(*root);
    options.charset = *charset;
    options.keptTrees = *keptTrees;
    options.wait = !hasOption(arguments, "--no-wait");
    options.quiet = hasOption(arguments, "--quiet");
    return OptionsRead::ready;
}

int runBuild(const BuildOptions& options, BuildFeed& feed) {
    if (!feed.open()) return 1;
    RootUpdate update{options.root, options.keptTrees, options.wait};
    if (!update.ready()) return 1;
    Reporter reporter(options.quiet ? ProgressLine::none : ProgressLine::onTerminal);
    if (!feed.feed(update, reporter)) return 1;
    // Reached only when the feed wrote its book; a failed commit also gives status 1.
    return update.commit() ? 0 : 1;
}

}  // namespace cbkbuild

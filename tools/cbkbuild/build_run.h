#pragma once

// The one shape of a build: its words read once into `BuildOptions`; then its source opened,
// the tree made ready, the source's records fed to the book through the build's one
// `Reporter`, and the tree committed. Each source (a record list, Canada's list, the US
// licence dump) is a `BuildFeed`.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/charset.h"
#include "cbkbuild/reporter.h"
#include "cbkbuild/root_update.h"

namespace cbkbuild {

/// A build's words.
struct BuildOptions {
    /// The file or folder after the source's option (--records, --ised, --uls).
    std::filesystem::path source;
    std::filesystem::path root;
    Charset charset = Charset::ascii;
    std::size_t keptTrees = defaultKeptTrees;
    bool wait = true;  // not --no-wait
    bool quiet = false;
};

enum class OptionsRead {
    ready,
    /// The source or --root missing, or a word that is no option: the caller shows the usage.
    usage,
    /// A bad --charset or --keep, reported.
    refused,
};

/// Reads a build's words once, the source after `sourceOption`.
OptionsRead readBuildOptions(Arguments arguments, std::string_view sourceOption,
                             BuildOptions& options);

/// What a source does in a build.
class BuildFeed {
  public:
    virtual ~BuildFeed() = default;
    /// Opens the source; false (reported) when it cannot be read.
    virtual bool open() = 0;
    /// Feeds the source's records to the book under the tree and writes it, with its summary;
    /// false (reported) when nothing was written.
    virtual bool feed(const RootUpdate& tree, Reporter& reporter) = 0;
};

/// Runs a build of `feed` with `options`: its exit status, 0 when the books were written.
int runBuild(const BuildOptions& options, BuildFeed& feed);

}  // namespace cbkbuild

#include <gtest/gtest.h>

#include "cbkcheck/cbkcheck_commands.h"
#include "fuzz/bodies/standard_installation.h"
#include "server/server_run.h"
#include "support/installation.h"
#include "support/memory_platform.h"

namespace cbk {
namespace {

namespace paths = fuzz::paths;
using testing::MemoryPlatform;

const std::string importPath = "/fz/" + std::string(paths::importFile);

// The standard installation's request names found, missing, alias and DX callsigns, and a
// second message that asks for help.
TEST(Reply, PrintsTheServersAppendWithoutTouchingTheImportFile) {
    MemoryPlatform shown;
    fuzz::layOutStandard(shown);
    const std::string before = *shown.file(importPath);
    const int status = cbkcheck::runReply(shown, paths::program, paths::request);

    MemoryPlatform real;
    fuzz::layOutStandard(real);
    const char* const arguments[] = {paths::program.data(), paths::request.data()};
    EXPECT_EQ(status, runServer(real, 2, arguments));
    const std::string after = *real.file(importPath);
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(shown.console, after.substr(before.size()));

    EXPECT_EQ(*shown.file(importPath), before);
    EXPECT_TRUE(shown.writes().empty());
    // The run erases the request file it answered; the check never does.
    EXPECT_EQ(real.file(paths::request), nullptr);
    EXPECT_NE(shown.file(paths::request), nullptr);
    // The import file is opened only to see that a run could read it: never read, written,
    // locked or cut.
    for (const MemoryPlatform::Call& call : shown.calls()) {
        if (call.path != importPath) continue;
        EXPECT_EQ(call.kind, MemoryPlatform::CallKind::open) << "the import file was used";
    }
    EXPECT_EQ(shown.openDescriptors(), 0u);
}

TEST(Reply, TheRunsStatusAndConsoleLineComeThrough) {
    MemoryPlatform shown;
    fuzz::layOutStandard(shown);
    shown.remove(paths::request);
    EXPECT_EQ(cbkcheck::runReply(shown, paths::program, paths::request), 1);
    EXPECT_EQ(shown.console, "");

    fuzz::layOutStandard(shown);
    shown.remove(paths::englishTexts);
    EXPECT_EQ(cbkcheck::runReply(shown, paths::program, paths::request), 0);
    EXPECT_EQ(shown.console, "");
    // The run would keep the request file; the check keeps it whatever the run does.
    EXPECT_EQ(shown.diagnostics,
              "Cannot open texts/english.txt" + testing::keptRequestLine(paths::request, 0));
    EXPECT_NE(shown.file(paths::request), nullptr);
}

}  // namespace
}  // namespace cbk

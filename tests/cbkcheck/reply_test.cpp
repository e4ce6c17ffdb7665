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

// The reply meets the BBS's lock file as a run would, and leaves it as it is: one of a run
// gone, or older than an hour, is passed (the run would remove it); the BBS's own, younger,
// holds the run off for the bound, and the reply says what the run would. None is made.
TEST(Reply, MeetsTheLockFileAsARunWouldWithoutMakingOrRemovingIt) {
    const std::string lockPath = "/fz/bbs/mail/mail.lck";
    MemoryPlatform real;
    fuzz::layOutStandard(real);
    const char* const arguments[] = {paths::program.data(), paths::request.data()};
    const std::string before = *real.file(importPath);
    runServer(real, 2, arguments);
    const std::string reply = real.file(importPath)->substr(before.size());

    struct Standing {
        const char* name;
        std::string content;
        int age;
        bool passed;
    };
    const Standing cases[] = {
        {"none", "", -1, true},
        {"a run's, gone", "cbksrv 999999999\n", 0, true},
        {"the BBS's, older than an hour", "", 7200, true},
        {"the BBS's", "", 60, false},
    };
    for (const Standing& standing : cases) {
        SCOPED_TRACE(standing.name);
        MemoryPlatform shown;
        fuzz::layOutStandard(shown);
        if (standing.age >= 0) {
            shown.put(lockPath, standing.content);
            shown.setModified(lockPath, shown.timeOfDay - standing.age);
        }
        const int status = cbkcheck::runReply(shown, paths::program, paths::request);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(shown.writes().empty());
        if (standing.age >= 0) {
            ASSERT_NE(shown.file(lockPath), nullptr);
            EXPECT_EQ(*shown.file(lockPath), standing.content);
        } else {
            EXPECT_EQ(shown.file(lockPath), nullptr);
        }
        if (standing.passed) {
            EXPECT_EQ(shown.console, reply);
            EXPECT_EQ(shown.diagnostics, "");
            EXPECT_EQ(shown.pauses, 0);
        } else {
            EXPECT_EQ(shown.console, "");
            EXPECT_EQ(shown.diagnostics, "cbksrv: cannot lock the import file " +
                                             std::string(paths::importFile) +
                                             ": its lock file bbs/mail/mail.lck stood for 60 "
                                             "seconds\n" +
                                             testing::keptRequestLine(paths::request, 0));
            EXPECT_GE(shown.steadyNow, 60000);
        }
    }
}

}  // namespace
}  // namespace cbk

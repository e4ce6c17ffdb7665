#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "reliability/reliability_support.h"
#include "support/fault_platform.h"
#include "support/installation.h"

namespace cbk::testing::reliability {
namespace {

using CallKind = FaultPlatform::CallKind;
using WriteFailure = FaultPlatform::WriteFailure;

struct SweepCase {
    const char* name;
    std::string request;
    std::size_t replies;
};

const SweepCase sweepCases[] = {
    {"a found record with its White Pages line", "SP CBKSRV < K1ABC\nK1ABC\n/EX\n", 1},
    {"an alias hop into another book", "SP CBKSRV < K1ABC\nK1OLD\n/EX\n", 1},
    {"missing callsigns", "SP CBKSRV < K1ABC\nK1ABX G4ABD\n/EX\n", 1},
    {"two messages", "SP CBKSRV < K1ABC\nK1ABC\n/EX\nSP CBKSRV < DL1XYZ\nHelp\n/EX\n", 2},
};

const char* kindName(CallKind kind) {
    switch (kind) {
        case CallKind::open:
            return "open";
        case CallKind::read:
            return "read";
        case CallKind::write:
            return "write";
        case CallKind::length:
            return "length";
        case CallKind::lock:
            return "lock";
        case CallKind::truncate:
            return "truncate";
        case CallKind::remove:
            return "remove";
    }
    return "?";
}

std::string joined(const std::vector<std::string>& replies, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < replies.size(); ++i)
        text += replies[i];
    return text;
}

void PrintTo(const SweepCase& test, std::ostream* out) {
    *out << test.name;
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {
  protected:
    FaultSweep() {
        writeBooks(installation);
        installation.writeRequest(GetParam().request);
    }

    struct FaultedRun {
        InProcessRun run;
        std::size_t leftOpen = 0;
        int closesOfUnopened = 0;
        int consoleWrites = 0;
        bool failed = false;
    };

    FaultedRun runFailing(int n, WriteFailure writeFailure) {
        FaultPlatform platform(installation.folder().path().string());
        platform.failCall(n);
        platform.writeFailure = writeFailure;
        FaultedRun faulted;
        faulted.run = runInProcess(installation, platform);
        faulted.run.console = platform.console;
        faulted.run.diagnostics = platform.diagnostics;
        faulted.leftOpen = platform.openDescriptors();
        faulted.closesOfUnopened = platform.closesOfUnopened();
        faulted.consoleWrites = platform.consoleWrites;
        faulted.failed = platform.failedCall().has_value();
        return faulted;
    }

    // The run with `path` missing, to which a failed open of a file opened once must be equal.
    const InProcessRun& runWithout(const std::string& path) {
        const auto known = withoutRuns.find(path);
        if (known != withoutRuns.end()) return known->second;
        // A folder (the books') is named with its "/".
        std::string entry = path;
        while (entry.size() > 1 && entry.back() == '/')
            entry.pop_back();
        const std::string away = entry + "-away";
        installation.layOutRequest();
        std::filesystem::rename(entry, away);
        FaultPlatform platform(installation.folder().path().string());
        InProcessRun run = runInProcess(installation, platform, true);
        run.console = platform.console;
        run.diagnostics = platform.diagnostics;
        std::filesystem::rename(away, entry);
        return withoutRuns.emplace(path, run).first->second;
    }

    Installation installation;
    std::map<std::string, InProcessRun> withoutRuns;
};

// Each counted call of whole runs is made to fail in turn (a write in each of its three ways).
// Whatever fails, the run ends within the rules: status 1 only for the import file or the
// request file that cannot be opened, no descriptor left open, at most one console or
// diagnostic line besides the line that names a failed read of a file, and an import file that
// keeps its earlier content and holds only whole replies. Lines that name the failed call give
// the system's reason for it. A failed call of a reply's append (its lock, the file's length,
// the read of its tail, its write) leaves the replies before it and ends the run with one
// diagnostic line; a failed open of a file that the run opens once ends it exactly as that
// file's absence does, but for the reason given.
TEST_P(FaultSweep, EveryFailingCallEndsTheRunWithinTheRules) {
    FaultPlatform cleanPlatform(installation.folder().path().string());
    const InProcessRun clean = runInProcess(installation, cleanPlatform);
    ASSERT_EQ(clean.exitStatus, 0);
    ASSERT_EQ(cleanPlatform.console + cleanPlatform.diagnostics, "");
    const std::vector<std::string> cleanReplies = appendedReplies(clean.import);
    ASSERT_EQ(cleanReplies.size(), GetParam().replies);
    const std::vector<FaultPlatform::Call> calls = cleanPlatform.calls();

    // The files the run opened, and how often: a path tried as written may be missing.
    std::map<std::string, int> opensOf;
    for (const std::string& path : cleanPlatform.opened())
        ++opensOf[path];
    const std::string importPath = installation.importFile();
    const std::string lockPath = installation.path("bbs/mail/mail.lck");
    const std::string settingsPath = installation.settingsFile();
    std::size_t cleanWrites = 0;
    for (const FaultPlatform::Call& call : calls) {
        if (call.kind == CallKind::write && call.path == importPath) ++cleanWrites;
    }
    bool walking = false;
    std::size_t replyWrites = 0;

    for (std::size_t n = 1; n <= calls.size(); ++n) {
        const FaultPlatform::Call& call = calls[n - 1];
        // Every call on the import file but its open is a reply's append, and so is every
        // call on the BBS's lock file beside it.
        const bool onLockFile = call.path == lockPath;
        const bool isReplyAppend =
            (call.path == importPath && call.kind != CallKind::open) || onLockFile;
        if (call.kind == CallKind::write && call.path == importPath) ++replyWrites;
        const bool opensImport = call.kind == CallKind::open && call.path == importPath;
        // The request file is opened once, at start-up; that it cannot be is told, with status
        // 1, once the import file is open.
        const bool opensRequest =
            call.kind == CallKind::open && call.path == installation.requestFile();
        // Once the walk has begun (it begins when the import file is open), a failure that ends
        // the run during a reply still closes it: every reply begun is in the file, unless the
        // request file itself could not be read.
        const bool replyUnderWay = walking && !isReplyAppend &&
                                   call.path != installation.requestFile() &&
                                   replyWrites < cleanWrites;
        walking = walking || opensImport;
        std::vector<WriteFailure> ways = {WriteFailure::halfThenError};
        if (call.kind == CallKind::write) ways = {WriteFailure::nothing, WriteFailure::shortWrite};
        for (const WriteFailure way : ways) {
            SCOPED_TRACE(
                "call " + std::to_string(n) + ": " + kindName(call.kind) + " of " + call.path +
                (ways.size() > 1 ? " (way " + std::to_string(int(way)) + ")" : std::string()));
            const FaultedRun faulted = runFailing(int(n), way);
            const InProcessRun& run = faulted.run;
            ASSERT_TRUE(faulted.failed);
            EXPECT_EQ(faulted.leftOpen, 0u);
            EXPECT_EQ(faulted.closesOfUnopened, 0);
            EXPECT_EQ(run.exitStatus, opensImport || opensRequest ? 1 : 0);
            const std::vector<std::string> replies = appendedReplies(run.import);
            EXPECT_LE(replies.size(), cleanReplies.size());
            const std::string reason = ": " + FaultPlatform::reasonOf(call.kind) + "\n";
            // A run that ends early keeps its request file and says so on its last line; one
            // that answered it all erases it, and a failed erase is its one line.
            const bool requestLeft = std::filesystem::exists(installation.requestFile());
            std::string diagnostics = run.diagnostics;
            const std::size_t keptAt = diagnostics.find("cbksrv: kept the request file ");
            if (keptAt != std::string::npos) {
                EXPECT_TRUE(requestLeft);
                diagnostics.erase(keptAt, diagnostics.find('\n', keptAt) + 1 - keptAt);
            }
            if (onLockFile && call.kind != CallKind::open) {
                // A lock file that cannot be written is a flag all the same; one that cannot
                // be removed is told, and the next append removes it as its own run's.
                EXPECT_EQ(run.exitStatus, 0);
                EXPECT_EQ(replies, cleanReplies);
                EXPECT_FALSE(requestLeft);
                EXPECT_EQ(run.diagnostics,
                          call.kind == CallKind::remove
                              ? "cbksrv: cannot remove the lock file " + lockPath + reason
                              : "");
                // The one the last append left names this process: gone, for the next run.
                std::filesystem::remove(lockPath);
                continue;
            }
            if (call.kind == CallKind::remove) {
                EXPECT_TRUE(requestLeft);
                EXPECT_EQ(run.exitStatus, 0);
                EXPECT_EQ(run.diagnostics, "cbksrv: cannot erase the request file " +
                                               installation.requestFile() + reason);
                EXPECT_EQ(replies, cleanReplies);
                continue;
            }
            EXPECT_EQ(requestLeft, keptAt != std::string::npos || opensRequest) << run.diagnostics;
            const int readLine =
                call.kind == CallKind::read && !isReplyAppend && !diagnostics.empty() ? 1 : 0;
            EXPECT_LE(faulted.consoleWrites + outputLines(diagnostics), 1 + readLine)
                << run.console << run.diagnostics;
            if (readLine) {
                const std::string first = diagnostics.substr(0, diagnostics.find('\n') + 1);
                EXPECT_TRUE(first.starts_with("cbksrv: cannot read ") && first.ends_with(reason))
                    << first;
            }
            if (replyUnderWay) {
                EXPECT_GE(replies.size(), replyWrites + 1);
            }
            if (isReplyAppend) {
                // The reply whose append failed is not in the file; those before it are.
                const std::size_t before =
                    call.kind == CallKind::write ? replyWrites - 1 : replyWrites;
                EXPECT_EQ(run.import, std::string(earlierImport) + joined(cleanReplies, before));
                if (call.kind == CallKind::lock) {
                    EXPECT_EQ(diagnostics, "cbksrv: cannot lock the import file " + importPath +
                                               ": the lock failed" + reason);
                } else if (onLockFile) {
                    EXPECT_EQ(diagnostics, "cbksrv: cannot lock the import file " + importPath +
                                               ": cannot make its lock file " + lockPath + reason);
                } else {
                    EXPECT_EQ(diagnostics, "cbksrv: cannot append the reply to the import file " +
                                               importPath + reason);
                }
                // The lock file is gone after every run.
                EXPECT_FALSE(std::filesystem::exists(lockPath));
            }
            // The settings file that cannot be opened beside the program is looked for again in
            // the current folder and along PATH, where a failed open finds it after all.
            const bool searchedAgain = call.path == settingsPath;
            if (call.kind == CallKind::open && opensOf[call.path] == 1 && !opensImport &&
                !searchedAgain && !onLockFile) {
                const InProcessRun& missing = runWithout(call.path);
                EXPECT_EQ(run.exitStatus, missing.exitStatus);
                EXPECT_EQ(run.import, missing.import);
                EXPECT_EQ(run.console, missing.console);
                std::string expected = missing.diagnostics;
                const std::string absent = ": No such file or directory\n";
                if (const std::size_t at = expected.find(absent); at != std::string::npos)
                    expected.replace(at, absent.size(), reason);
                EXPECT_EQ(run.diagnostics, expected);
            }
        }
    }
}

// A write that fails on a full disk is cut back; when the cut-back fails as well, the line
// still gives the write's reason, not the cut-back's.
TEST(FailedAppend, TheLineGivesTheWritesReasonWhenTheCutBackFailsToo) {
    Installation installation;
    writeBooks(installation);
    installation.writeRequest("SP CBKSRV < K1ABC\nK1ABC\n/EX\n");
    FaultPlatform platform(installation.folder().path().string());
    platform.failEveryCallOf(CallKind::write);
    platform.failEveryCallOf(CallKind::truncate);
    const InProcessRun run = runInProcess(installation, platform);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(platform.callsOf(CallKind::truncate), 1u);
    EXPECT_EQ(platform.diagnostics, "cbksrv: cannot append the reply to the import file " +
                                        installation.importFile() + ": " +
                                        FaultPlatform::reasonOf(CallKind::write) + "\n" +
                                        keptRequestLine(installation.requestFile(), 0));
}

INSTANTIATE_TEST_SUITE_P(WholeRuns, FaultSweep, ::testing::ValuesIn(sweepCases),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name)) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

}  // namespace
}  // namespace cbk::testing::reliability

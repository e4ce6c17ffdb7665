#include <gtest/gtest.h>

#include <algorithm>

#include "reliability/reliability_support.h"

namespace cbk::testing::reliability {
namespace {

int callsOf(const FaultPlatform& platform, FaultPlatform::CallKind kind, std::string_view pathEnd) {
    return int(std::count_if(platform.calls().begin(), platform.calls().end(),
                             [&](const FaultPlatform::Call& call) {
                                 return call.kind == kind && call.path.ends_with(pathEnd);
                             }));
}

// The opens that succeeded: a path tried as written may be missing.
int opensOf(const FaultPlatform& platform, std::string_view pathEnd) {
    return int(std::count_if(platform.opened().begin(), platform.opened().end(),
                             [&](const std::string& path) { return path.ends_with(pathEnd); }));
}

// A run opens each book, the US index and the White Pages files once, however many look-ups
// use them, reads the index once, and answers exactly as look-ups that open and read their
// own files do.
TEST(RunFiles, EachFileIsOpenedOnceARun) {
    Installation installation;
    writeBooks(installation);
    installation.writeRequest(
        "SP CBKSRV < K1ABC\nK1ABC K1CHN G4CHN K1ABC\n/EX\nSP CBKSRV < K1ABC\nK1ABC G4CHN\n/EX\n");
    FaultPlatform platform(installation.folder().path().string());
    const InProcessRun run = runInProcess(installation, platform);
    EXPECT_EQ(run.exitStatus, 0);
    const std::vector<std::string> replies = appendedReplies(run.import);
    ASSERT_EQ(replies.size(), 2u);
    for (const char* file : {"CALLBKC.DAT", "callbkc.idx", "UK.CBK", "ITALY.CBK", "CANADA.CBK",
                             "WP_SYS.NDX", "WP.SYS"}) {
        EXPECT_EQ(opensOf(platform, file), 1) << file;
    }
    // So are the files of the start-up: the settings file, whose texts-file lines are kept from
    // its one read, INF.SYS, whose one walk finds the sender's record, and the request file,
    // whose first line gives the sender and begins the walk.
    for (const std::string& file :
         {installation.settingsFile(), installation.hostConfigFile(),
          installation.systemDir() + "INF.SYS", installation.requestFile(),
          installation.importFile(), installation.path("texts/english.txt")}) {
        EXPECT_EQ(opensOf(platform, file), 1) << file;
    }
    EXPECT_EQ(callsOf(platform, FaultPlatform::CallKind::read, "request.txt"), 1)
        << "a short request file is read with one read";
    EXPECT_EQ(platform.openDescriptors(), 0u);
    // The US index is read once, its header and then all its entries.
    EXPECT_EQ(callsOf(platform, FaultPlatform::CallKind::read, "callbkc.idx"), 2);

    const Answers oneByOne = askOneByOne(installation, {"K1ABC", "K1CHN", "G4CHN"});
    const std::string& reply = replies[0];
    for (const std::string& answer : oneByOne.answers) {
        EXPECT_NE(reply.find(answer), std::string::npos) << answer;
    }
}

// The White Pages index entries a run has read are read from the file once.
TEST(RunFiles, WhitePagesEntriesAreReadOnceARun) {
    auto indexReads = [](const std::string& callsigns) {
        Installation installation;
        writeBooks(installation);
        installation.writeRequest("SP CBKSRV < K1ABC\n" + callsigns + "\n/EX\n");
        FaultPlatform platform(installation.folder().path().string());
        const InProcessRun run = runInProcess(installation, platform);
        EXPECT_EQ(appendedReplies(run.import).size(), 1u);
        return callsOf(platform, FaultPlatform::CallKind::read, "WP_SYS.NDX");
    };
    const int once = indexReads("K1ABC");
    EXPECT_GT(once, 0);
    EXPECT_EQ(indexReads("K1ABC K1ABC K1ABC"), once);
}

}  // namespace
}  // namespace cbk::testing::reliability

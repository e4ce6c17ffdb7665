#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "callbook/book_order.h"
#include "platform/forwarding_platform.h"
#include "reliability/reliability_support.h"
#include "reliability/server_process.h"

// A rebuild points the books link at a new tree while runs read the old one. A run fixes its
// tree at its first open of a callbook file: its book and its index always come from one tree.

namespace cbk::testing::reliability {
namespace {

// US callsigns that both trees hold, spread over the sort order (suffix first).
const std::vector<std::string> asked = {"K1AAA", "W2BCD", "N3MMM", "K4ZZZ", "W5QRS",
                                        "N6XYZ", "K7JJJ", "W8ABC", "N9LMN", "K0TUV"};

// The US key of a callsign of a one-letter prefix and a three-letter suffix.
std::string keyOf(std::string_view callsign) {
    return std::string(1, callsign[0]) + " " + std::string(callsign.substr(1));
}

// The key of filler record `n` under the two-letter prefix `prefix`.
std::string fillerKey(std::string_view prefix, int n) {
    std::string key(prefix);
    key += char('0' + n % 10);
    key += char('A' + n / 10 % 26);
    key += char('A' + n / 260 % 26);
    key += char('A' + n / 6760 % 26);
    return key;
}

// A US book and its index: the asked callsigns, whose records name the tree, among `fillers`
// records of another prefix; sorted as the look-up sorts, blocks of `blockSize` characters.
struct Tree {
    std::string book;
    std::string index;
};
Tree treeBooks(std::string_view name, std::string_view fillerPrefix, int fillers, int blockSize) {
    std::vector<std::string> lines;
    for (const std::string& callsign : asked)
        lines.push_back(keyOf(callsign) + ",Tree " + std::string(name) + ",,Op " + callsign +
                        ",,,,,1 Road," + std::string(name) + " City,MA,01101,GEN,,\n");
    for (int n = 0; n < fillers; ++n)
        lines.push_back(fillerKey(fillerPrefix, n) +
                        ",Filler,,Op,,,,,2 Lane,Town,CT,06111,GEN,,\n");
    std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return compareKey(CallbookKind::US, a.substr(0, 6), b) < 0;
    });
    Tree tree;
    std::vector<std::int64_t> starts;
    for (const std::string& line : lines) {
        starts.push_back(std::int64_t(tree.book.size()));
        tree.book += line;
    }
    // Entry n: the key of the first line that begins after block n's offset (block 0: the first).
    std::vector<std::string> keys = {lines.front().substr(0, 6)};
    for (std::int64_t block = blockSize; block < std::int64_t(tree.book.size());
         block += blockSize) {
        const auto after = std::upper_bound(starts.begin(), starts.end(), block);
        if (after == starts.end()) break;
        keys.push_back(lines[std::size_t(after - starts.begin())].substr(0, 6));
    }
    tree.index = usIndexBytes(blockSize, keys);
    return tree;
}

// An installation whose callbook prefix "cd/" is a link to one of two trees of different
// books: tree A small, tree B of many more records in blocks of another size.
class BookTrees : public ::testing::Test {
  protected:
    BookTrees() {
        writeBooks(installation);
        installation.writeWhitePages({});
        std::filesystem::remove_all(installation.path("cd"));
        writeTree("treeA", treeBooks("Alpha", "WA", 200, 256));
        writeTree("treeB", treeBooks("Bravo", "KB", 3000, 1024));
        std::string request = "SP CBKSRV < K1ABC\n";
        for (const std::string& callsign : asked)
            request += callsign + " ";
        requestBytes = request + "\n/EX\n";
        installation.writeRequest(requestBytes);
        pointLinkAt("treeB");
        replyB = onlyReply(runInProcess(installation));
        pointLinkAt("treeA");
        replyA = onlyReply(runInProcess(installation));
    }

    void writeTree(const std::string& name, const Tree& tree) {
        writeBooks(installation);  // the DX books, in cd/
        std::filesystem::rename(installation.path("cd"), installation.path(name));
        installation.write(name + "/CALLBK/CALLBKC.DAT", tree.book);
        installation.write(name + "/CALLBK/callbkc.idx", tree.index);
    }

    // Points the link at `tree` at once, as a rebuild does: a new link renamed over the old.
    void pointLinkAt(const std::string& tree) const {
        const std::string link = installation.path("cd");
        const std::string fresh = link + "-new";
        ::unlink(fresh.c_str());
        ASSERT_EQ(::symlink(tree.c_str(), fresh.c_str()), 0);
        ASSERT_EQ(::rename(fresh.c_str(), link.c_str()), 0);
    }

    static std::string onlyReply(const InProcessRun& run) {
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.console + run.diagnostics, "");
        const std::vector<std::string> replies = appendedReplies(run.import);
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? std::string() : replies[0];
    }

    Installation installation;
    std::string requestBytes;
    std::string replyA;
    std::string replyB;
};

// Each tree answers every callsign with its own record.
TEST_F(BookTrees, EachTreeAnswersEveryCallsignWithItsRecord) {
    for (const auto& [reply, city] : {std::pair{replyA, "Alpha City"}, {replyB, "Bravo City"}}) {
        for (const std::string& callsign : asked)
            EXPECT_NE(reply.find("Op " + callsign), std::string::npos) << callsign << reply;
        std::size_t cities = 0;
        for (std::size_t at = reply.find(city); at != std::string::npos;
             at = reply.find(city, at + 1))
            ++cities;
        EXPECT_EQ(cities, asked.size()) << reply;
    }
}

// Calls `swap` right after the run's first open of a file in its tree (under `treePath`).
class SwappingPlatform final : public platform::ForwardingPlatform {
  public:
    SwappingPlatform(platform::Platform& inner, std::string treePath, std::function<void()> swap)
        : ForwardingPlatform(inner), treePath_(std::move(treePath)), swap_(std::move(swap)) {}

    int openForReading(const char* path) override {
        return swapAfter(inner_.openForReading(path),
                         std::string_view(path).starts_with(treePath_));
    }
    int openFolder(const char* path) override {
        return swapAfter(inner_.openFolder(path), std::string_view(path).starts_with(treePath_));
    }
    int openForReadingIn(int folder, const char* path) override {
        return swapAfter(inner_.openForReadingIn(folder, path), true);
    }

    bool swapped = false;

  private:
    int swapAfter(int descriptor, bool inTree) {
        if (descriptor >= 0 && inTree && !swapped) {
            swap_();
            swapped = true;
        }
        return descriptor;
    }

    std::string treePath_;
    std::function<void()> swap_;
};

// The link is pointed at tree B between the run's first open under the callbook prefix and its
// second: every callsign is answered from tree A, which the run began with.
TEST_F(BookTrees, ALinkPointedElsewhereAfterTheRunsFirstOpenChangesNoAnswer) {
    FaultPlatform system(installation.folder().path().string());
    SwappingPlatform swapping(system, installation.path("cd"), [this] { pointLinkAt("treeB"); });
    InProcessRun run = runInProcess(installation, swapping);
    run.console = system.console;
    run.diagnostics = system.diagnostics;
    EXPECT_TRUE(swapping.swapped);
    EXPECT_EQ(onlyReply(run), replyA);
    EXPECT_EQ(system.openDescriptors(), 0u);
    // The next run begins with tree B.
    EXPECT_EQ(onlyReply(runInProcess(installation)), replyB);
}

// While the link is pointed from one tree to the other and back as fast as the system lets,
// run after run answers US callsigns: each reply is the one tree A or tree B gives, whole.
TEST_F(BookTrees, RunsAnswerEveryCallsignFromOneTreeWhileTheLinkIsSwappedInALoop) {
    constexpr auto duration = std::chrono::seconds(3);
    constexpr int mostRuns = 2000;
    const std::string request = installation.path("stress-request.txt");
    const std::string errors = installation.path("stress-errors.txt");
    installation.write("bbs/mail/mail.in", earlierImport);

    std::atomic<bool> stop = false;
    std::atomic<long> swaps = 0;
    std::thread swapper([&] {
        const std::string link = installation.path("cd");
        const std::string fresh = link + "-swap";
        for (bool toB = true; !stop; toB = !toB) {
            ::unlink(fresh.c_str());
            if (::symlink(toB ? "treeB" : "treeA", fresh.c_str()) != 0 ||
                ::rename(fresh.c_str(), link.c_str()) != 0)
                continue;
            ++swaps;
        }
    });
    int runs = 0;
    int failedRuns = 0;
    const auto start = std::chrono::steady_clock::now();
    while (runs < mostRuns && std::chrono::steady_clock::now() - start < duration) {
        installation.write("stress-request.txt", requestBytes);
        const pid_t child = startServer(installation, request, errors);
        const int status = waitForServer(child, std::chrono::seconds(10));
        const std::string said = readFile(errors);
        if (status != 0 || !said.empty()) {
            ++failedRuns;
            ADD_FAILURE() << "run " << runs << ": status " << status << ", " << said;
        }
        ++runs;
    }
    stop = true;
    swapper.join();

    const std::vector<std::string> replies = appendedReplies(installation.importBytes());
    EXPECT_EQ(replies.size(), std::size_t(runs - failedRuns));
    int fromA = 0;
    int fromB = 0;
    int mixed = 0;
    for (const std::string& reply : replies) {
        if (reply == replyA) {
            ++fromA;
        } else if (reply == replyB) {
            ++fromB;
        } else if (++mixed <= 3) {
            ADD_FAILURE() << "a reply from neither tree alone:\n" << reply;
        }
    }
    EXPECT_EQ(mixed, 0) << "of " << replies.size() << " replies";
    EXPECT_GT(swaps.load(), runs) << "the link was swapped while the runs went on";
    RecordProperty("runs", runs);
    RecordProperty("swaps", int(swaps.load()));
    std::printf("%d runs (%d from tree A, %d from tree B), %ld swaps\n", runs, fromA, fromB,
                swaps.load());
}

}  // namespace
}  // namespace cbk::testing::reliability

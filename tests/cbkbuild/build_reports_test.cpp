// What a build tells on a terminal and when a write fails: each report stands on a line of its
// own, never glued to the progress line, and each failure is told once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/command_run.h"
#include "cbkbuild/reporter.h"
#include "cbkbuild/uls_command.h"
#include "cbkbuild/uls_dump.h"
#include "support/fault_disk.h"
#include "support/temp_folder.h"

namespace cbkbuild::testing {
namespace {

using cbk::testing::FaultDisk;
using cbk::testing::TempFolder;

// Standard error on a terminal (a pseudo-terminal in raw mode, so that its bytes come back as
// written) while it lives; `take` gives what was written to it.
class TerminalStandardError {
  public:
    // When no pseudo-terminal can be opened, `saved_` stays -1 and standard error is left as it
    // was; a test must ask `ready` before going on.
    TerminalStandardError() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        // Without raw mode the terminal would turn each "\n" into "\r\n", and the exact
        // comparisons of the tests would not hold.
        termios mode{};
        ::tcgetattr(slave_, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(slave_, TCSANOW, &mode);
        // Text still buffered belongs to the old standard error, so it has to leave before the
        // descriptor is switched.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(slave_, STDERR_FILENO);
    }
    ~TerminalStandardError() {
        restore();
        if (master_ >= 0) ::close(master_);
    }
    bool ready() const { return saved_ >= 0; }

    // Puts standard error back first, then drains the master side. Nothing reads that side before
    // this call, so what a test writes must fit in the terminal's own buffer, or the writer would
    // block.
    std::string take() {
        restore();
        std::string bytes;
        char piece[4096];
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        // The master no longer blocks, so a read with nothing left returns at once; end, error and
        // empty all finish the loop alike.
        for (;;) {
            const ssize_t got = ::read(master_, piece, sizeof piece);
            if (got <= 0) break;
            bytes.append(piece, std::size_t(got));
        }
        return bytes;
    }

  private:
    void restore() {
        // Both `take` and the destructor come here; the second call must not close descriptors
        // again.
        if (saved_ < 0) return;
        // Flushed while the descriptor still leads to the terminal, or the last bytes would go to
        // the real standard error.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        ::close(slave_);
        slave_ = -1;
    }

    int master_ = -1;
    int slave_ = -1;
    int saved_ = -1;
};

TEST(BuildReports, ACountOfFindingsNotToldClearsTheProgressLineFirst) {
    TerminalStandardError terminal;
    ASSERT_TRUE(terminal.ready());
    {
        Reporter reporter(ProgressLine::onTerminal);
        reporter.phase("sorting");
        // With a cap of 1 the second `tell` is the one over, which leaves exactly one to be
        // counted.
        FindingCap dates(reporter, "dates left empty", 1);
        dates.tell();
        dates.tell();
        dates.printNotTold();
    }
    EXPECT_EQ(terminal.take(),
              "\rcbkbuild: sorting, 0 kept\033[K"
              "\r\033[Kcbkbuild: 1 more dates left empty not shown\n");
}

// What a build wrote to the terminal, taken apart: the progress lines drawn and the report
// lines, each of which must begin on a line that no progress line holds.
struct TerminalText {
    std::vector<std::string> drawn;
    std::string reports;
};

// Reads the bytes as three kinds of piece: a clearing, a progress line up to its "\033[K", or
// report text up to its line end. `lineHeld` is true from a progress line until the next clearing,
// and report text met in between fails the test.
TerminalText takeApart(const std::string& bytes) {
    TerminalText text;
    bool lineHeld = false;
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes.compare(at, 4, "\r\033[K") == 0) {
            lineHeld = false;
            at += 4;
        } else if (bytes.compare(at, 11, "\rcbkbuild: ") == 0) {
            const std::size_t end = bytes.find("\033[K", at);
            if (end == std::string::npos) {
                ADD_FAILURE() << "a progress line not ended: " << bytes.substr(at);
                break;
            }
            // Leaves out the leading "\r" and the closing "\033[K", so "\rcbkbuild: sorting, 0
            // kept\033[K" is kept as "cbkbuild: sorting, 0 kept".
            text.drawn.push_back(bytes.substr(at + 1, end - at - 1));
            lineHeld = true;
            at = end + 3;
        } else {
            // Without a line end `find` gives npos, and the smaller value is the last byte: the
            // rest is taken as one line and the loop ends.
            const std::size_t end = std::min(bytes.find('\n', at), bytes.size() - 1);
            const std::string line = bytes.substr(at, end - at + 1);
            EXPECT_FALSE(lineHeld) << "glued to the progress line: " << line;
            text.reports += line;
            at = end + 1;
        }
    }
    return text;
}

TEST(BuildReports, OnATerminalEachReportStandsOnALineOfItsOwn) {
    TempFolder files;
    std::string records;
    // The first of the twelve is kept and eleven are duplicates, one over the cap of ten; the
    // eleven bad dates below are also one over.
    for (int i = 0; i < 12; ++i)
        records += "G4DUP,copy," + std::to_string(i) + "\n";
    for (int i = 0; i < 11; ++i)
        records += "G" + std::to_string(i % 10) + "D" + std::string(1, char('A' + i)) +
                   ",Lee,Ann,,,not a date\n";
    for (int i = 0; i < 6; ++i)
        records += "G" + std::to_string(i) + "AL,G" + std::to_string(i) + "NONE\n";
    files.write("records", records);
    const std::vector<std::string> words = {"--book",    "uk",
                                            "--records", (files / "records").string(),
                                            "--root",    (files / "root").string()};
    std::filesystem::create_directories(files / "root");
    // The same build with its output captured gives the reports to compare with; the checks after
    // it make sure both caps were passed.
    const CommandResult plain = runCommand(runDxCommand, words);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_NE(plain.err.find("cbkbuild: 1 more duplicates not shown\n"), std::string::npos);
    ASSERT_NE(plain.err.find("cbkbuild: 1 more dates left empty not shown\n"), std::string::npos);

    TerminalStandardError terminal;
    ASSERT_TRUE(terminal.ready());
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    ::testing::internal::CaptureStdout();
    // Called directly, so that its standard error stays on the pseudo-terminal while only standard
    // output is captured.
    const int status = runDxCommand(arguments);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const TerminalText shown = takeApart(terminal.take());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, plain.out);
    EXPECT_EQ(shown.reports, plain.err);
    // Lines kept for the book: the 11 records, 6 alias lines and the 12 of G4DUP (the sort
    // leaves out all but the first as it writes).
    ASSERT_FALSE(shown.drawn.empty());
    EXPECT_EQ(shown.drawn.back(), "cbkbuild: writing, 29 kept");
}

// A book larger than the writer's buffer, so that a write fails while the lines are given.
std::vector<DumpLicence> manyLicences() {
    std::vector<DumpLicence> licences;
    for (int i = 0; i < 20000; ++i) {
        std::string suffix;
        // Writes `i` in base 26, lowest letter first: 27 gives "BBA". Suffixes repeat after 17576,
        // but the digit differs by then (K0AAA, K6AAA), so all callsigns are distinct.
        for (int n = i, letters = 0; letters < 3; ++letters, n /= 26)
            suffix += char('A' + n % 26);
        licences.push_back(licence(std::to_string(i + 1), "K" + std::to_string(i % 10) + suffix));
    }
    return licences;
}

TEST(BuildReports, AFailedWriteOfTheDumpsBookIsToldOnce) {
    TempFolder files;
    const DumpTexts texts = dumpTexts(manyLicences());
    for (const auto& [name, bytes] : dumpFolderFiles(texts))
        files.write(name, bytes);
    files.write("root/CALLBK/CALLBKC.DAT", "the book in use\n");
    const std::vector<std::string> words = {"--uls", (files / "dump").string(), "--root",
                                            (files / "root").string()};
    int firstBookWrite = 0;
    {
        // A first run in which nothing fails lists the disk calls; the block ends this disk before
        // the second one is set up.
        FaultDisk disk;
        ASSERT_EQ(runCommand(runUsFromDump, words).status, 0);
        const std::vector<std::string> calls = disk.calls();
        bool bookOpen = false;
        for (std::size_t i = 0; i < calls.size() && firstBookWrite == 0; ++i) {
            // A "write" entry names no file, so the book's opening marks where its writes can
            // begin; earlier ones are passed over.
            if (calls[i].starts_with("openAt CALLBKC.DAT")) bookOpen = true;
            // Counted from 1, which leaves 0 to mean not found.
            if (bookOpen && calls[i] == "write") firstBookWrite = int(i + 1);
        }
    }
    ASSERT_GT(firstBookWrite, 0);
    // The first run replaced the book. Putting the old one back gives the second run the same
    // start, so the call number found still fits.
    files.write("root/CALLBK/CALLBKC.DAT", "the book in use\n");
    FaultDisk disk;
    disk.failCall(firstBookWrite, EFBIG);
    const CommandResult run = runCommand(runUsFromDump, words);
    EXPECT_EQ(run.status, 1);
    // The whole of standard error is compared, so a second report of the same failure would show.
    EXPECT_EQ(run.err, "cbkbuild: cannot write " + (files / "root/CALLBK/CALLBKC.DAT").string() +
                           ": File too large\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(files.read("root/CALLBK/CALLBKC.DAT"), "the book in use\n");
}

}  // namespace
}  // namespace cbkbuild::testing

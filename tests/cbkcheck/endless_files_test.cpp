#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include <filesystem>
#include <functional>
#include <string>

#include "cbkcheck/installation_check.h"
#include "fuzz/bodies/standard_installation.h"
#include "platform/forwarding_platform.h"
#include "server/reply_writer.h"
#include "settings/host_config.h"
#include "settings/settings_file.h"
#include "settings/texts_file.h"
#include "settings/user_record.h"
#include "support/installation.h"
#include "support/memory_platform.h"
#include "whitepages/wp_files.h"

// The check reads each file no further than a run does, and tells of a file that goes on past
// what a run reads.

namespace cbk::testing {
namespace {

namespace paths = fuzz::paths;

std::string bytesText(platform::Offset bound) {
    return std::to_string(bound) + " bytes";
}

// Each file in turn far longer than a run reads (zero bytes, sparse, so that they take no
// disk): the check ends, and says what a run makes of it. Zero bytes give the host
// configuration's counted lines at once, so a run reads no more of it.
TEST(CheckEndlessFiles, EachFileEndsAtTheBoundARunReadsItTo) {
    struct Case {
        const char* name;
        const char* file;
        std::string finding;  // after the installation's folder and "/"
    };
    const Case cases[] = {
        {"settings file", "cbksrv.CFG",
         "cbksrv.CFG: problem: it is longer than the " + bytesText(settingsFileReadLimit) +
             " a run reads: a run takes it as ended there \u2014 is this the settings file? It "
             "needs a few short lines"},
        {"host configuration", "bbs/system/server.cfg",
         "bbs/system/server.cfg:1: problem: counted line 0 does not begin with the BBS's "
         "callsign: every reply goes out without it \u2014 begin that line with the callsign"},
        {"user file", "bbs/system/INF.SYS",
         "bbs/system/INF.SYS: problem: it holds more than the " +
             std::to_string(user_record::mostRecords) +
             " records a run looks at: a run takes it as ended there, and the users after them "
             "get replies without name, callsign or language \u2014 is this the BBS's user file?"},
        {"texts file", "texts/english.txt",
         "texts/english.txt: problem: it is longer than the " + bytesText(textsFileReadLimit) +
             " a run reads: a run takes it as ended there \u2014 is this a texts file? It needs "
             "some dozens of short lines"},
        {"help file", "help.txt",
         "help.txt: warning: it is longer than the " + bytesText(helpFileReadLimit) +
             " a reply reads at most: nothing after them reaches a reply \u2014 is this the help "
             "file? A help file is a page or two"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Installation installation;
        // The settings file under the name the run opens, so that a link can stand in for it.
        std::filesystem::remove(installation.settingsFile());
        installation.write("cbksrv.CFG", installation.standardSettings());
        installation.write(test.file, "");
        std::filesystem::resize_file(installation.path(test.file), std::uintmax_t(1) << 34);
        // The test's time limit guards against a check that never ends; how long it takes is
        // not measured.
        const RunResult result =
            runProgram(CBKCHECK_BINARY, {CBKCHECK_BINARY, "--program", "./cbksrv"},
                       installation.folder().path().string());
        EXPECT_EQ(result.exitStatus, 1);
        const std::string finding = installation.path("") + test.finding + "\n";
        EXPECT_NE(result.console.find(finding), std::string::npos) << finding << result.console;
    }
}

// Each file a run reads in turn no regular file: a link to a device that never ends, which is
// not opened at all, or a FIFO without a writer, whose open would wait for one. The check ends
// and tells it as what it is (for a link, the file it leads to and the link), with what a run
// makes of it.
TEST(CheckEndlessFiles, EachFileThatIsNoRegularFileIsToldAndNotRead) {
    const char* const files[] = {"cbksrv.CFG",
                                 "bbs/system/server.cfg",
                                 "bbs/system/INF.SYS",
                                 "texts/english.txt",
                                 "help.txt",
                                 "cd/CALLBK/CALLBKC.DAT",
                                 "cd/CALLBK/callbkc.idx",
                                 "cd/DXBOOKS/UK.CBK",
                                 "bbs/system/wp/WP_SYS.NDX",
                                 "bbs/system/wp/WP.SYS"};
    for (const char* file : files) {
        for (const bool device : {true, false}) {
            SCOPED_TRACE(std::string(file) + (device ? " as a link to /dev/zero" : " as a FIFO"));
            Installation installation;
            installation.write("cd/CALLBK/CALLBKC.DAT", "K 1ABC,Doe,,John,,,,,,,,,,,\n");
            installation.write("cd/CALLBK/callbkc.idx", usIndexBytes(4096, {"K 1ABC"}));
            installation.write("cd/DXBOOKS/UK.CBK", "G4ABC,Jones,,Bob,,,,,,,,,,,\n");
            installation.writeWhitePages({{"G4ABC", "GB7ABC"}});
            std::filesystem::remove(installation.settingsFile());
            installation.write("cbksrv.CFG", installation.standardSettings());
            const std::string path = installation.path(file);
            std::filesystem::remove(path);
            if (device) {
                std::filesystem::create_symlink("/dev/zero", path);
            } else {
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            }
            // The test's time limit guards against a check that waits for ever.
            const RunResult result =
                runProgram(CBKCHECK_BINARY, {CBKCHECK_BINARY, "--quiet", "--program", "./cbksrv"},
                           installation.folder().path().string());
            EXPECT_EQ(result.exitStatus, 1);
            // The path as a run forms it, with its backslashes.
            std::string formed = path;
            if (formed.find("/cd/") != std::string::npos) {
                formed.replace(formed.rfind('/'), 1, "\\");
                if (formed.find("callbkc.idx") != std::string::npos)
                    formed.replace(formed.find("CALLBK\\"), 6, "callbk");
            } else if (formed.find("/wp/") != std::string::npos) {
                formed.replace(formed.find("/wp/"), 4, "/\\wp\\");
            }
            const std::string named = device ? "/dev/zero (through " + formed + ")" : formed;
            EXPECT_NE(result.console.find(named + ": problem: it is not a regular file"),
                      std::string::npos)
                << named << "\n"
                << result.console;
        }
    }
}

// A book longer than a look-up reaches (its offsets stop at 2^31 - 1) is read no further than
// that, its zero bytes (here a hole of 20 GB, which takes no disk) passed over in large reads,
// and told.
TEST(CheckEndlessFiles, ABookLongerThanALookUpReachesIsToldAndReadNoFurther) {
    Installation installation;
    installation.write("cd/CALLBK/CALLBKC.DAT", "K 1ABC,Doe,,John,,,,,,,,,,,\n");
    installation.write("cd/CALLBK/callbkc.idx", usIndexBytes(4096, {"K 1ABC"}));
    installation.write("cd/DXBOOKS/UK.CBK", "G4ABC,Jones,,Bob,,,,,,,,,,,\n");
    installation.writeWhitePages({{"G4ABC", "GB7ABC"}});
    const std::uintmax_t length = std::uintmax_t(20) << 30;
    std::filesystem::resize_file(installation.path("cd/DXBOOKS/UK.CBK"), length);
    // The test's time limit guards against a check that reads the whole book.
    const RunResult result =
        runProgram(CBKCHECK_BINARY, {CBKCHECK_BINARY, "--quiet", "--program", "./cbksrv"},
                   installation.folder().path().string());
    EXPECT_EQ(result.exitStatus, 1);
    const std::string finding = installation.path("cd/DXBOOKS\\UK.CBK") + ": problem: it is " +
                                std::to_string(length) +
                                " bytes long, longer than the 2147483647 bytes a look-up "
                                "reaches (its offsets are 32-bit): the records after them are "
                                "never found, and the check reads no further";
    EXPECT_NE(result.console.find(finding), std::string::npos) << result.console;
    EXPECT_NE(result.console.find(installation.path("cd/DXBOOKS\\UK.CBK") +
                                  ":2: problem: a zero byte comes before the end of the line"),
              std::string::npos)
        << result.console;
}

// The check of the standard installation, its findings as printed.
std::string checkOutput(platform::Platform& platform, MemoryPlatform& memory) {
    memory.console.clear();
    cbkcheck::runCheck(platform, paths::program, false);
    return memory.console;
}

std::string fileOf(MemoryPlatform& memory, std::string_view path) {
    return *memory.file(std::string(MemoryPlatform::workingDirectory) + "/" + std::string(path));
}

// A file that reaches just to the bound a run reads it to gives no finding; one byte more does.
TEST(CheckEndlessFiles, AFileOneBytePastTheBoundIsTold) {
    struct Case {
        const char* name;
        // The file's bytes that reach the bound exactly: to them, one byte is added.
        std::function<void(MemoryPlatform&, bool past)> layOut;
        std::string finding;
    };
    const auto filled = [](std::string bytes, platform::Offset bound, char filler, bool past) {
        bytes.resize(std::size_t(bound) + (past ? 1 : 0), filler);
        return bytes;
    };
    const Case cases[] = {
        {"settings file",
         [&](MemoryPlatform& m, bool past) {
             m.put(paths::settings,
                   filled(fileOf(m, paths::settings), settingsFileReadLimit, '\n', past));
         },
         "/fz/cbksrv.CFG: problem: it is longer than the " + bytesText(settingsFileReadLimit) +
             " a run reads: a run takes it as ended there \u2014 is this the settings file? It "
             "needs a few short lines"},
        {"host configuration whose last line a run counts ends at the bound",
         [&](MemoryPlatform& m, bool past) {
             const std::string host = fileOf(m, paths::hostConfig);
             const auto comment = hostConfigReadLimit - 1 - platform::Offset(host.size());
             m.put(paths::hostConfig, filled("#", comment, '#', past) + "\n" + host);
         },
         "bbs/system/server.cfg: problem: the lines a run counts go on past the " +
             bytesText(hostConfigReadLimit) +
             " it reads: a run takes the file as ended there \u2014 is this the BBS's server "
             "configuration?"},
        {"texts file",
         [&](MemoryPlatform& m, bool past) {
             m.put(paths::germanTexts,
                   filled(fileOf(m, paths::germanTexts) + "#", textsFileReadLimit, '#', past));
         },
         "texts/german.txt: problem: it is longer than the " + bytesText(textsFileReadLimit) +
             " a run reads: a run takes it as ended there \u2014 is this a texts file? It needs "
             "some dozens of short lines"},
        {"help file",
         [&](MemoryPlatform& m, bool past) {
             m.put(paths::help, filled("", helpFileReadLimit, '\r', past));
         },
         "help.txt: warning: it is longer than the " + bytesText(helpFileReadLimit) +
             " a reply reads at most: nothing after them reaches a reply \u2014 is this the help "
             "file? A help file is a page or two"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (const bool past : {false, true}) {
            MemoryPlatform memory;
            fuzz::layOutStandard(memory);
            memory.put(paths::program, "");
            test.layOut(memory, past);
            const std::string output = checkOutput(memory, memory);
            EXPECT_EQ(output.find(test.finding) != std::string::npos, past) << output;
            if (!past) {
                EXPECT_EQ(output.find(" bytes a r"), std::string::npos) << output;
            }
        }
    }
}

// The standard installation with the White Pages index as long as `length` says; its reads
// find only the entries it holds.
class LongIndexPlatform final : public platform::ForwardingPlatform {
  public:
    LongIndexPlatform(MemoryPlatform& memory, platform::Offset length)
        : ForwardingPlatform(memory), length_(length) {}

    int openForReading(const char* path) override {
        const int descriptor = inner_.openForReading(path);
        if (std::string_view(path).ends_with(paths::wpIndex.substr(paths::wpIndex.rfind('/'))))
            index_ = descriptor;
        return descriptor;
    }
    platform::Offset fileLength(int descriptor) override {
        return descriptor == index_ ? length_ : inner_.fileLength(descriptor);
    }

  private:
    platform::Offset length_;
    int index_ = -1;
};

TEST(CheckEndlessFiles, AWhitePagesIndexOfMoreEntriesThanASearchReachesIsTold) {
    const platform::Offset past =
        (platform::Offset(wpMostIndexEntries) + 1) * platform::Offset(wpIndexEntrySize);
    const std::string finding =
        "bbs/system/\\wp\\WP_SYS.NDX: problem: it has " +
        std::to_string(platform::Offset(wpMostIndexEntries) + 1) + " entries, more than the " +
        std::to_string(wpMostIndexEntries) +
        " a search reaches: the stations after them are never found \u2014 let the BBS write "
        "its White Pages again";
    for (const platform::Offset length : {past - platform::Offset(wpIndexEntrySize), past}) {
        SCOPED_TRACE(length);
        MemoryPlatform memory;
        fuzz::layOutStandard(memory);
        memory.put(paths::program, "");
        LongIndexPlatform platform(memory, length);
        const std::string output = checkOutput(platform, memory);
        EXPECT_EQ(output.find(finding) != std::string::npos, length == past) << output;
    }
}

}  // namespace
}  // namespace cbk::testing

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "reliability/server_process.h"
#include "support/installation.h"

namespace cbk::testing::reliability {
namespace {

using namespace std::chrono_literals;

// What stands where the import file should be.
struct ImportFileKind {
    const char* name;
    void (*putInPlace)(const std::string& importPath);
};

const ImportFileKind notRegularFiles[] = {
    {"a FIFO that no one reads",
     [](const std::string& importPath) { ASSERT_EQ(::mkfifo(importPath.c_str(), 0644), 0); }},
    {"a device",
     [](const std::string& importPath) {
         std::filesystem::create_symlink("/dev/null", importPath);
     }},
};

// A FIFO would hold the run in its open for ever, and a device would take the replies where
// the BBS never reads them: the run ends at once, as when the import file cannot be opened.
TEST(ImportFileKind, AnythingButARegularFileEndsTheRunWithStatusOne) {
    for (const ImportFileKind& kind : notRegularFiles) {
        SCOPED_TRACE(kind.name);
        Installation installation;
        installation.writeRequest("SP CBKSRV < K1ABC\nK1ABC\n/EX\n");
        kind.putInPlace(installation.importFile());
        const std::string errors = installation.path("errors");
        // Far more than a run takes: the limit only keeps a run that hangs from holding the test.
        const int status =
            waitForServer(startServer(installation, installation.requestFile(), errors), 60s);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(readFile(errors), "cbksrv: cannot open the import file " +
                                        installation.importFile() + ": it is not a regular file\n");
    }
}

}  // namespace
}  // namespace cbk::testing::reliability

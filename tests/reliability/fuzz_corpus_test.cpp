#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "fuzz/bodies/fuzz_check.h"
#include "fuzz/bodies/fuzz_targets.h"
#include "fuzz/bodies/standard_installation.h"
#include "server/server_run.h"
#include "support/fault_platform.h"
#include "support/kept_fuzz_inputs.h"
#include "support/memory_platform.h"
#include "support/temp_folder.h"

namespace cbk::testing {
namespace {

namespace fs = std::filesystem;
using fuzz::FuzzTarget;

// The fuzz bodies report a broken rule by throwing while a test runs.
class ThrowingChecks : public ::testing::Test {
  protected:
    ThrowingChecks() { fuzz::setFailureHandler(throwBrokenRule); }
    ~ThrowingChecks() override { fuzz::setFailureHandler(nullptr); }
};

}  // namespace
}  // namespace cbk::testing

namespace cbk::fuzz {
void PrintTo(const FuzzTarget& target, std::ostream* out) {
    *out << target.name;
}
}  // namespace cbk::fuzz

namespace cbk::testing {
namespace {

class FuzzCorpus : public ThrowingChecks, public ::testing::WithParamInterface<FuzzTarget> {};

// Every input the fuzzers were seeded with or kept runs through its body without breaking a
// rule; the inputs of faults once found are among them.
TEST_P(FuzzCorpus, EveryKeptInputRunsCleanly) {
    const FuzzTarget target = GetParam();
    const int inputs = forEachKeptInput(target.name, [&](const std::string& bytes) {
        target.body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    });
    EXPECT_GT(inputs, 0) << "no seeds for " << target.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(fuzz::fuzzTargets),
                         [](const ::testing::TestParamInfo<FuzzTarget>& info) {
                             return std::string(info.param.name);
                         });

using FuzzInstallation = ThrowingChecks;

TEST_F(FuzzInstallation, StandardRequestReachesEveryBookAndTheWhitePages) {
    testing::MemoryPlatform system;
    fuzz::layOutStandard(system);
    fuzz::runAndCheck(system);
    const std::string& import = *system.file(fuzz::paths::importFile);
    const auto count = [&](std::string_view text) {
        int found = 0;
        for (std::size_t at = import.find(text); at != std::string::npos;
             at = import.find(text, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(import.rfind(fuzz::standardFiles().earlierImport, 0), 0u);
    EXPECT_EQ(count("#\r\nSP "), 3);
    // K1ABC as asked and at the end of VE3OLD's hops; G4ABC as asked and through K1OLD.
    EXPECT_EQ(count("Home BBS: N0BBS.#MN.USA.NOAM\r\n"), 2);
    EXPECT_EQ(count("G4ABC   FULL\r\n"), 2);
    EXPECT_EQ(count("VE3ABC   ADV\r\n"), 1);
    EXPECT_EQ(count("W1QX   is not in the callbook."), 1);
    EXPECT_EQ(count("4X1AB  is not in the callbook."), 1);
    // K1OLD, I1OLD, VE3OLD once each, and the circle of K1CYC until the hops run out.
    EXPECT_EQ(count("now look under:"), 3 + 8);
    // The White Pages entry of N2XYZ leads to another station's record.
    EXPECT_EQ(count("N2BBS"), 0);
    EXPECT_EQ(count("How to use CBKSRV"), 1);
}

// What a run in the memory system gives, with the same files on disk: the fuzz targets find
// what the real system would.
struct DiskRun {
    int exitStatus = -1;
    std::string console;
    std::string diagnostics;
    std::string import;
};

DiskRun runOnDisk(const testing::MemoryPlatform& memory) {
    TempFolder folder;
    const std::string root = std::string(testing::MemoryPlatform::workingDirectory) + "/";
    for (const auto& [path, bytes] : memory.files())
        folder.write(path.substr(root.size()), bytes);
    // Relative paths of the installation are taken from the folder the BBS starts it in.
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    FaultPlatform platform(folder.path().string());
    const std::string program = (folder / "cbksrv").string();
    const char* const arguments[] = {program.c_str(), fuzz::paths::request.data()};
    DiskRun run;
    run.exitStatus = runServer(platform, 2, arguments);
    fs::current_path(before);
    const auto inMemoryTerms = [&](std::string text) {
        const std::string disk = folder.path().string();
        for (std::size_t at = text.find(disk); at != std::string::npos; at = text.find(disk))
            text.replace(at, disk.size(), testing::MemoryPlatform::workingDirectory);
        return text;
    };
    run.console = inMemoryTerms(platform.console);
    run.diagnostics = inMemoryTerms(platform.diagnostics);
    run.import = folder.read(fuzz::paths::importFile);
    return run;
}

// The seeds of the targets whose bytes are one file of the installation, each run in memory
// and on disk: the same exit status, console and diagnostic lines and import file.
TEST(FuzzMemorySystem, RunsGiveWhatTheDiskGives) {
    const struct {
        std::string_view target;
        std::string_view path;
    } oneFileTargets[] = {
        {"request_file", fuzz::paths::request},
        {"settings_file", fuzz::paths::settings},
        {"host_config", fuzz::paths::hostConfig},
        {"texts_file", fuzz::paths::englishTexts},
    };
    for (const auto& target : oneFileTargets) {
        const fs::path seeds = fs::path(CBKSRV_FUZZ_DIR) / "seeds" / target.target;
        for (const fs::directory_entry& seed : fs::directory_iterator(seeds)) {
            SCOPED_TRACE(seed.path().string());
            testing::MemoryPlatform memory;
            fuzz::layOutStandard(memory);
            memory.put(target.path, readFile(seed.path()));
            const DiskRun disk = runOnDisk(memory);
            const char* const arguments[] = {fuzz::paths::program.data(),
                                             fuzz::paths::request.data()};
            EXPECT_EQ(runServer(memory, 2, arguments), disk.exitStatus);
            EXPECT_EQ(memory.console, disk.console);
            EXPECT_EQ(memory.diagnostics, disk.diagnostics);
            const std::string* import = memory.file(fuzz::paths::importFile);
            EXPECT_EQ(import ? *import : std::string(), disk.import);
        }
    }
}

}  // namespace
}  // namespace cbk::testing

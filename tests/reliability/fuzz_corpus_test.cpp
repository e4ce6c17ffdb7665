#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "fuzz/bodies/fuzz_check.h"
#include "fuzz/bodies/fuzz_targets.h"
#include "fuzz/bodies/memory_system.h"
#include "fuzz/bodies/standard_installation.h"
#include "support/temp_folder.h"

namespace cbk::testing {
namespace {

namespace fs = std::filesystem;
using fuzz::FuzzTarget;

struct BrokenRule : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void throwBrokenRule(const std::string& rule) {
    throw BrokenRule(rule);
}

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
    int inputs = 0;
    for (const char* kept : {"seeds", "corpus"}) {
        const fs::path folder = fs::path(CBKSRV_FUZZ_DIR) / kept / target.name;
        if (!fs::is_directory(folder)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string bytes = readFile(entry.path());
            ++inputs;
            try {
                target.body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            } catch (const BrokenRule& broken) {
                ADD_FAILURE() << entry.path() << ": " << broken.what();
            }
        }
    }
    EXPECT_GT(inputs, 0) << "no seeds for " << target.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(fuzz::fuzzTargets),
                         [](const ::testing::TestParamInfo<FuzzTarget>& info) {
                             return std::string(info.param.name);
                         });

using FuzzInstallation = ThrowingChecks;

TEST_F(FuzzInstallation, StandardRequestReachesEveryBookAndTheWhitePages) {
    fuzz::MemorySystem system;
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

}  // namespace
}  // namespace cbk::testing

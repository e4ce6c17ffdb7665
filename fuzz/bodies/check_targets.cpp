/*
 * Replaces one file of the standard installation with the fuzzer's bytes, then runs cbkcheck's
 * check, its explanation of callsigns and finally the server. The first two must leave the
 * installation untouched, which checkReadOnly tests after each of them. The server comes last
 * because it appends replies and erases the request, and its outcome is compared with the report
 * made at the start.
 */
#include <string>
#include <vector>

#include "cbkcheck/cbkcheck_commands.h"
#include "cbkcheck/installation_check.h"
#include "fuzz/bodies/check_rule.h"
#include "fuzz/bodies/fuzz_check.h"
#include "fuzz/bodies/fuzz_targets.h"
#include "fuzz/bodies/input_parts.h"
#include "fuzz/bodies/standard_installation.h"
#include "support/memory_platform.h"

namespace cbk::fuzz {

namespace {

// The files of the standard installation that an input can replace, by the word that names
// them in its first part.
struct CheckedFile {
    std::string_view word;
    std::string_view path;
};
// The order counts: a word that matches none is resolved by position, so adding or moving an entry
// changes the file that such inputs replace.
constexpr CheckedFile checkedFiles[] = {
    {"settings", paths::settings},  {"host", paths::hostConfig}, {"users", paths::userFile},
    {"texts", paths::englishTexts}, {"help", paths::help},       {"us", paths::usBook},
    {"index", paths::usIndex},      {"uk", paths::ukBook},       {"italy", paths::italyBook},
    {"canada", paths::canadaBook},  {"wpindex", paths::wpIndex}, {"wp", paths::wpRecords},
};

std::string_view chosenPath(std::string_view word) {
    for (const CheckedFile& file : checkedFiles) {
        if (file.word == word) return file.path;
    }
    // With twelve entries, "x" (120) gives 120 % 12 = 0, the settings file, as does an empty word.
    const std::size_t pick = word.empty() ? 0 : static_cast<unsigned char>(word[0]);
    return checkedFiles[pick % std::size(checkedFiles)].path;
}

std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size() && words.size() < 8) {
        // Without a further separator the word runs to the end of the text, and `at` then passes
        // the size and ends the loop. Two separators in a row give end == at, and no empty word is
        // added.
        const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The check and the explanation only read: no file may be written or left open.
void checkReadOnly(const testing::MemoryPlatform& memory, std::string_view what) {
    check(memory.writes().empty(), std::string(what) + " wrote to a file");
    check(memory.openDescriptors() == 0,
          std::string(what) + " left descriptors open: " + memory.openPaths());
    for (const std::string& misuse : memory.misuses())
        fail(std::string(what) + " called " + misuse);
}

}  // namespace

int fuzzInstallationCheck(const std::uint8_t* data, std::size_t size) {
    const auto parts = inputParts(data, size, 3);
    static testing::MemoryPlatform memory;
    layOutStandard(memory);
    memory.put(chosenPath(parts[0]), parts[1]);

    cbkcheck::Report report;
    cbkcheck::checkInstallation(memory, paths::program, report);
    checkReadOnly(memory, "the check");
    for (const cbkcheck::Finding& finding : report.findings)
        check(!finding.what.empty() && !finding.file.empty(), "a finding without its text");

    const std::vector<std::string_view> callsigns = wordsOf(parts[2]);
    if (!callsigns.empty()) {
        const int status = cbkcheck::runExplain(memory, paths::program, callsigns);
        // Status 1 is allowed, since the callsigns and the replaced file can be anything.
        check(status == 0 || status == 1, "explain ended with " + std::to_string(status));
        checkReadOnly(memory, "the explanation");
    }
    checkRuleHolds(memory, report);
    return 0;
}

}  // namespace cbk::fuzz

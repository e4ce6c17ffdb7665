// The commands the manual pages show, as `man` renders them, are the README's: a roff escape
// that eats a character (`\!` drops the "!") would otherwise hand a sysop a command that does
// something else.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/installation.h"
#include "support/temp_folder.h"

namespace cbk::testing {
namespace {

namespace fs = std::filesystem;

const fs::path sourceDir = CBKSRV_SOURCE_DIR;
constexpr const char* manProgram = "/usr/bin/man";

// Fewer words than this make no command worth pairing (and could pair by chance).
constexpr std::size_t fewestWords = 3;

std::string trimmed(const std::string& line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    return line.substr(start, line.find_last_not_of(" \t") - start + 1);
}

// What pairs two lines as one command: their runs of letters and digits, whatever stands
// between them (the characters an escape may eat).
std::string pairingKey(const std::string& line, std::size_t& words) {
    std::string key;
    words = 0;
    bool inWord = false;
    for (const char c : line) {
        const bool alnum = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (alnum && !inWord) {
            if (!key.empty()) key += ' ';
            ++words;
        }
        if (alnum) key += c;
        inWord = alnum;
    }
    return key;
}

using CommandLines = std::multimap<std::string, std::string>;  // by pairing key

void addLine(CommandLines& lines, const std::string& line) {
    const std::string text = trimmed(line);
    std::size_t words = 0;
    const std::string key = pairingKey(text, words);
    if (words >= fewestWords) lines.emplace(key, text);
}

// The lines of the README's code: fenced blocks and lines indented by four blanks or a tab.
CommandLines readmeCodeLines(const std::string& readme) {
    CommandLines lines;
    std::istringstream in(readme);
    bool fenced = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("```")) {
            fenced = !fenced;
            continue;
        }
        if (fenced || line.starts_with("    ") || line.starts_with("\t")) addLine(lines, line);
    }
    return lines;
}

std::string rendered(const fs::path& page) {
    TempFolder cwd;
    const RunResult result =
        runProgram(manProgram, {"man", "-l", page.string()}, cwd.path().string(), "/usr/bin:/bin");
    EXPECT_EQ(result.exitStatus, 0) << page << ": " << result.diagnostics;
    return result.console;
}

struct Comparison {
    std::size_t paired = 0;
    std::vector<std::string> differences;
};

// Each rendered line that pairs with a README code line must be one of those lines.
Comparison compare(const std::string& page, const std::string& name, const CommandLines& readme) {
    Comparison comparison;
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) {
        const std::string text = trimmed(line);
        std::size_t words = 0;
        const std::string key = pairingKey(text, words);
        if (words < fewestWords) continue;
        const auto [first, last] = readme.equal_range(key);
        if (first == last) continue;
        ++comparison.paired;
        bool same = false;
        std::string theirs;
        for (auto it = first; it != last; ++it) {
            same = same || it->second == text;
            theirs += "\n  README:   " + it->second;
        }
        if (!same) comparison.differences.push_back(name + " shows\n  " + text + theirs);
    }
    return comparison;
}

bool manIsInstalled() {
    return fs::exists(manProgram) && (fs::exists("/usr/bin/groff") || fs::exists("/usr/bin/nroff"));
}

#define SKIP_WITHOUT_MAN()                                                                     \
    if (!manIsInstalled())                                                                     \
    GTEST_SKIP() << "man (man-db) and groff are not installed, so the manual pages cannot be " \
                    "rendered: apt-get install man-db groff-base"

TEST(ManualPages, CommandsShownAreTheReadmes) {
    SKIP_WITHOUT_MAN();
    const CommandLines readme = readmeCodeLines(readFile(sourceDir / "README.md"));
    std::size_t paired = 0;
    std::size_t pages = 0;
    for (const auto& entry : fs::directory_iterator(sourceDir / "man")) {
        ++pages;
        const std::string name = entry.path().filename().string();
        const Comparison comparison = compare(rendered(entry.path()), name, readme);
        paired += comparison.paired;
        for (const std::string& difference : comparison.differences)
            ADD_FAILURE() << difference;
    }
    EXPECT_EQ(pages, 4u);
    // The weekly cron lines at least are in both.
    EXPECT_GE(paired, 3u);
}

// The comparison itself catches an escape that eats a character.
TEST(ManualPages, AnEscapeThatEatsACharacterIsCaught) {
    SKIP_WITHOUT_MAN();
    TempFolder folder;
    folder.write(
        "page.1",
        ".TH PAGE 1\n.SH EXAMPLE\n.nf\n"
        "find /srv/bbs \\-name 'books*' \\! \\-samefile /srv/bbs/cd/. \\-exec rm \\-rf {} +\n"
        "cbkbuild us \\-\\-uls l_amat.zip \\-\\-root /srv/bbs/cd\n"
        ".fi\n");
    const CommandLines readme = readmeCodeLines(
        "Text\n\n"
        "    find /srv/bbs -name 'books*' ! -samefile /srv/bbs/cd/. -exec rm -rf {} +\n"
        "    cbkbuild us --uls l_amat.zip --root /srv/bbs/cd\n");
    const Comparison comparison = compare(rendered(folder / "page.1"), "page.1", readme);
    EXPECT_EQ(comparison.paired, 2u);
    ASSERT_EQ(comparison.differences.size(), 1u);
    EXPECT_NE(comparison.differences[0].find("-samefile"), std::string::npos)
        << comparison.differences[0];
}

}  // namespace
}  // namespace cbk::testing

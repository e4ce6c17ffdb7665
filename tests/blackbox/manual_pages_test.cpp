// The commands the manual pages show, as `man` renders them, are the README's: a roff escape
// that eats a character (`\!` drops the "!") would otherwise hand a sysop a command that does
// something else.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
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

// The package's folders, as the installed settings file names them.
const std::map<std::string, std::string> installedValues = {
    {"@HOST_CONFIG@", "/etc/cbksrv/host.cfg"},
    {"@BOOK_LINK@", "/var/lib/cbksrv/books"},
    {"@DATA_DIR@", "/usr/share/cbksrv"},
    {"@SERVER_PATH@", "/usr/lib/cbksrv/cbksrv"},
};
constexpr std::string_view stateFolder = "/var/lib/cbksrv";

// The values of the settings file the package installs: the template's usable lines.
std::vector<std::string> installedSettings() {
    std::string text = readFile(sourceDir / "packaging/cbksrv.cfg.in");
    for (const auto& [name, value] : installedValues) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name))
            text.replace(at, name.size(), value);
    }
    std::vector<std::string> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line.substr(0, line.find_first_of(";#")));
        if (!line.empty()) values.push_back(line);
    }
    return values;
}

// The callbook folder of the installed settings file (its line 2) is the one that the README
// and every manual page name: the link cbkbuild makes there (given to it as --root, with or
// without its final "/"); the package's folder around it is named only as a folder, with its
// "/" or as "the package's" folder. A sysop who took that folder for the books would build
// them where no run looks.
TEST(ManualPages, TheBooksFolderIsTheInstalledSettingsFiles) {
    const std::vector<std::string> settings = installedSettings();
    ASSERT_GE(settings.size(), 5u);
    const std::string books = settings[1];
    EXPECT_EQ(books, std::string(stateFolder) + "/books/");
    const std::set<std::string> allowed = {books, books.substr(0, books.size() - 1),
                                           std::string(stateFolder) + "/"};
    const std::string packages = "package's ";
    std::vector<std::string> documents = {"README.md"};
    for (const auto& entry : fs::directory_iterator(sourceDir / "man"))
        documents.push_back("man/" + entry.path().filename().string());
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        const std::string text = readFile(sourceDir / document);
        std::size_t named = 0;
        for (std::size_t at = text.find(stateFolder); at != std::string::npos;
             at = text.find(stateFolder, at + 1)) {
            std::size_t end = text.find_first_of(" \t\n`\"',);", at);
            if (end == std::string::npos) end = text.size();
            const std::string path = text.substr(at, end - at);
            // "the package's /var/lib/cbksrv" names the folder as a whole.
            const std::size_t before = at > 0 && text[at - 1] == '`' ? at - 1 : at;
            const bool thePackages =
                path == stateFolder && before >= packages.size() &&
                text.compare(before - packages.size(), packages.size(), packages) == 0;
            EXPECT_TRUE(allowed.contains(path) || thePackages)
                << "names " << path << ": "
                << text.substr(at >= 60 ? at - 60 : 0, std::min<std::size_t>(at, 60) + 40);
            named += path.starts_with(books.substr(0, books.size() - 1));
        }
        // The pages that tell where the books go say so.
        if (document != "man/cbkcheck.1") {
            EXPECT_GT(named, 0u) << "does not name " << books;
        }
    }
}

// cbksrv.cfg(5) shows the installed settings file's values as the package writes them.
TEST(ManualPages, TheSettingsPageShowsTheInstalledValues) {
    SKIP_WITHOUT_MAN();
    const std::string page = rendered(sourceDir / "man/cbksrv.cfg.5");
    const std::size_t heading = page.find("The installed settings file");
    ASSERT_NE(heading, std::string::npos) << page;
    std::istringstream in(page.substr(heading));
    std::vector<std::string> shown;
    std::string line;
    std::getline(in, line);  // the heading
    std::getline(in, line);  // the sentence before the values
    while (std::getline(in, line) && trimmed(line).empty()) {
    }
    for (; !trimmed(line).empty(); std::getline(in, line))
        shown.push_back(trimmed(line));
    EXPECT_EQ(shown, installedSettings());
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

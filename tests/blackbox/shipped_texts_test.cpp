#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/reply_text.h"
#include "platform/platform.h"
#include "platform/text_file.h"
#include "settings/host_config.h"
#include "settings/server_settings.h"
#include "settings/text_numbers.h"
#include "settings/texts_file.h"
#include "support/installation.h"
#include "support/sample_installation.h"
#include "support/temp_folder.h"

// The texts files that the package installs, each as language 0 of the sample installation:
// cbkcheck says ok, and the sample's replies read that file's words wherever the English
// file's stand, so that no English is left in them.

namespace cbk::testing {
namespace {

namespace fs = std::filesystem;

const fs::path sourceDir = CBKSRV_SOURCE_DIR;
const fs::path shippedTexts = sourceDir / "examples/texts";

struct ShippedLanguage {
    std::string file;
    // Month names (single-line texts 1 to 12) that the language spells as English does.
    std::vector<int> monthsAsInEnglish;
};

// Every file of examples/texts, in the order of the settings files' lines (language 0 on).
const std::vector<ShippedLanguage> shippedLanguages = {
    {"english.txt", {}}, {"german.txt", {4, 8, 9, 11}}, {"french.txt", {}}, {"spanish.txt", {}},
    {"italian.txt", {}}, {"portuguese.txt", {}},        {"dutch.txt", {}},
};

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The value of the sample settings file's first usable line: the BBS's server configuration.
std::string hostConfigOf(const fs::path& root) {
    for (const std::string& line : linesOf(readFile(root / "CBKSRV.CFG"))) {
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        std::string value = line.substr(0, line.find_first_of(";#"));
        value.erase(value.find_last_not_of(' ') + 1);
        return value;
    }
    return "";
}

// The texts a reply takes from one texts file, as the server appends them for one user.
struct ReplyTexts {
    std::array<std::string, replyTitleText + 1> line;  // single-line texts 1 to 19
    std::map<int, std::string> block;                  // blocks 5, 6 and 11
};

// What a reply shows of each texts file in `textsFolder`: its texts read and their "$"
// macros expanded by the server's own code, with the values of the BBS's host configuration
// `hostConfig` (none when empty) and of one asking user.
class SampleTexts {
  public:
    SampleTexts(const fs::path& textsFolder, const fs::path& hostConfig)
        : textsFolder_(textsFolder) {
        if (hostConfig.empty()) return;
        platform::TextFile file;
        valid_ =
            platform::openTextFileAsGiven(file, platform::systemPlatform(), hostConfig.c_str());
        if (!valid_) return;
        walkHostConfig(file, [&](int line, std::string_view piece) {
            takeHostConfigLine(settings_, line, piece);
        });
        platform::closeTextFile(file);
    }
    /// Of the sample installation laid out in `root`.
    explicit SampleTexts(const fs::path& root)
        : SampleTexts(root / "texts", root / hostConfigOf(root)) {}

    bool valid() const { return valid_; }

    ReplyTexts of(const std::string& textsFile, std::string_view callsign,
                  std::string_view firstName) {
        AskingUser user;
        user.callsign.assign(callsign);
        user.firstName.assign(firstName);
        TextsFile texts;
        texts.settings = &settings_;
        texts.user = &user;
        const fs::path path = textsFolder_ / textsFile;
        ReplyTexts result;
        if (!platform::openTextFileAsGiven(texts.file, platform::systemPlatform(), path.c_str()))
            return result;
        for (int number = januaryText; number <= replyTitleText; ++number) {
            ReplyText text;
            appendText(texts, text, number);
            result.line[std::size_t(number)] = std::string(text.view());
        }
        for (const int number : {notFoundBlock, aliasBlock, introductionBlock}) {
            ReplyText text;
            appendTextBlock(texts, text, number);
            result.block[number] = std::string(text.view());
        }
        platform::closeTextFile(texts.file);
        return result;
    }

  private:
    fs::path textsFolder_;
    ServerSettings settings_;
    bool valid_ = true;
};

// The reply `english` (carriage returns taken out) as it reads with the texts `to` in place
// of the texts `from`: each title, introduction, alias and not-found text, date label and
// month name, item label and home-BBS label, found at the start of a line (the not-found text
// at its end), is replaced by the same text of the other file.
std::string translated(const std::string& english, const ReplyTexts& from, const ReplyTexts& to) {
    std::string out;
    std::size_t at = 0;
    const auto replaceStart = [&](const std::string& was, const std::string& becomes) {
        if (was.empty() || english.compare(at, was.size(), was) != 0) return false;
        out += becomes;
        at += was.size();
        return true;
    };
    while (at < english.size()) {
        bool replaced =
            replaceStart(from.line[replyTitleText] + "\n", to.line[replyTitleText] + "\n");
        for (const int block : {introductionBlock, aliasBlock})
            replaced = replaced || replaceStart(from.block.at(block), to.block.at(block));
        for (int label = bornLabel; !replaced && label <= expiresLabel; ++label) {
            for (int month = januaryText; !replaced && month <= decemberText; ++month) {
                replaced =
                    replaceStart(from.line[std::size_t(label)] + from.line[std::size_t(month)],
                                 to.line[std::size_t(label)] + to.line[std::size_t(month)]);
            }
        }
        for (int label = previousCallLabel; !replaced && label <= homeBbsLabel; ++label)
            replaced = replaceStart(from.line[std::size_t(label)], to.line[std::size_t(label)]);
        if (replaced && out.ends_with('\n')) continue;  // whole lines: the next one is looked at
        std::size_t end = english.find('\n', at);
        end = end == std::string::npos ? english.size() : end + 1;
        std::string line = english.substr(at, end - at);
        const std::string& notFound = from.block.at(notFoundBlock);
        if (line.ends_with(notFound) && line.size() > notFound.size())
            line = line.substr(0, line.size() - notFound.size()) + to.block.at(notFoundBlock);
        out += line;
        at = end;
    }
    return out;
}

struct Sender {
    std::string callsign;
    int language = 0;
    std::string firstName;
};

// The sample BBS's users, by callsign.
std::map<std::string, Sender> sampleUsers() {
    std::map<std::string, Sender> users;
    for (const std::string& line : linesOf(readFile(sourceDir / "examples/bbs/system/users.txt"))) {
        if (line.empty() || line.front() == '#') continue;
        const std::size_t first = line.find(',');
        const std::size_t second = line.find(',', first + 1);
        if (second == std::string::npos) continue;
        Sender sender{line.substr(0, first), std::stoi(line.substr(first + 1, second - first - 1)),
                      line.substr(second + 1)};
        users[sender.callsign] = sender;
    }
    return users;
}

// The sender of a request file: the header line's word after "<".
std::string senderOf(const fs::path& request) {
    const std::string header = linesOf(readFile(request)).front();
    std::string sender = header.substr(header.find('<') + 1);
    sender.erase(0, sender.find_first_not_of(' '));
    return sender.substr(0, sender.find(' '));
}

class ShippedTexts : public ::testing::TestWithParam<ShippedLanguage> {
  protected:
    void SetUp() override { ASSERT_TRUE(layOutSample(folder_.path())); }

    // Names `file` as the texts of language 0 in the sample's settings file.
    void useAsLanguageZero(const std::string& file) const {
        const fs::path settings = folder_ / "CBKSRV.CFG";
        std::string bytes = readFile(settings);
        const std::string english = "\ntexts/english.txt";
        const std::size_t at = bytes.find(english);
        ASSERT_NE(at, std::string::npos) << bytes;
        bytes.replace(at, english.size(), "\ntexts/" + file);
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << bytes;
    }

    RunResult cbkcheck() const {
        return runProgram(CBKCHECK_BINARY, {CBKCHECK_BINARY, "--program", "./cbksrv"},
                          folder_.path().string());
    }

    // The requests whose senders have language 0, answered one after the other, as the
    // import file holds them with carriage returns taken out.
    std::string replies() const {
        const fs::path importFile = folder_ / "bbs/mail/mail.in";
        fs::remove(importFile);
        // The server erases the request file it answered, as the BBS expects: it answers a
        // copy, and the sample's requests stay.
        fs::create_directories(folder_ / "bbs/tmp");
        for (const std::string& request : languageZeroRequests()) {
            fs::copy_file(folder_ / request, folder_ / "bbs/tmp/request",
                          fs::copy_options::overwrite_existing);
            const RunResult run =
                runProgram((folder_ / "cbksrv").string(), {"./cbksrv", "bbs/tmp/request"},
                           folder_.path().string());
            EXPECT_EQ(run.exitStatus, 0) << request << run.console << run.diagnostics;
        }
        return withoutCarriageReturns(readFile(importFile));
    }

    std::vector<std::string> languageZeroRequests() const {
        const std::map<std::string, Sender> users = sampleUsers();
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_ / "requests")) {
            const auto user = users.find(senderOf(entry.path()));
            if (user != users.end() && user->second.language == 0)
                names.push_back("requests/" + entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder_;
};

TEST_P(ShippedTexts, CbkcheckSaysOkWithTheFileAsLanguageZero) {
    useAsLanguageZero(GetParam().file);
    const RunResult result = cbkcheck();
    EXPECT_EQ(result.exitStatus, 0) << result.console;
    EXPECT_EQ(result.console.find("problem:"), std::string::npos) << result.console;
    EXPECT_EQ(result.console.find("warning:"), std::string::npos) << result.console;
    EXPECT_NE(result.console.find("  texts of language 0: texts/" + GetParam().file + "\n"),
              std::string::npos)
        << result.console;
    EXPECT_TRUE(result.console.ends_with("\ncbkcheck: the installation is ok\n")) << result.console;
}

TEST_P(ShippedTexts, TheSampleRepliesReadTheFilesOwnTexts) {
    const ShippedLanguage& language = GetParam();
    const std::string english = replies();
    useAsLanguageZero(language.file);
    const std::string reply = replies();
    ASSERT_FALSE(english.empty());

    SampleTexts texts(folder_.path());
    ASSERT_TRUE(texts.valid());
    // The requests come from more than one user; the texts differ only in the title and the
    // introduction, which name the user: each run's part is translated with its own.
    const std::map<std::string, Sender> users = sampleUsers();
    std::string expected;
    std::size_t at = 0;
    for (const std::string& request : languageZeroRequests()) {
        const Sender& sender = users.at(senderOf(folder_ / request));
        const ReplyTexts from = texts.of("english.txt", sender.callsign, sender.firstName);
        const ReplyTexts to = texts.of(language.file, sender.callsign, sender.firstName);
        // One run's replies end at the "/EX" line before the next run's "#" line; every reply
        // of the sample names the asking user in its header line.
        const std::size_t next = english.find("\n/EX\n#", at);
        const std::size_t end = next == std::string::npos ? english.size() : next + 5;
        const std::string part = english.substr(at, end - at);
        ASSERT_TRUE(part.starts_with("#\nSP " + sender.callsign + " ")) << part;
        ASSERT_NE(part.find("\n" + from.line[replyTitleText] + "\n"), std::string::npos) << part;
        ASSERT_NE(part.find(from.block.at(introductionBlock)), std::string::npos) << part;
        expected += translated(part, from, to);
        at = end;
        if (language.file == "english.txt") continue;
        // No English left in the title, the introduction and the blocks that do not name the
        // user.
        EXPECT_EQ(reply.find("\n" + from.line[replyTitleText] + "\n"), std::string::npos);
        for (const auto& [number, block] : from.block)
            EXPECT_EQ(reply.find(block), std::string::npos) << "text block " << number;
    }
    EXPECT_EQ(at, english.size());
    EXPECT_EQ(reply, expected);

    // The sample's replies show every other text a reply uses.
    const ReplyTexts inEnglish = texts.of("english.txt", "", "");
    for (int label = bornLabel; label <= homeBbsLabel; ++label) {
        EXPECT_NE(english.find("\n" + inEnglish.line[std::size_t(label)]), std::string::npos)
            << "single-line text " << label;
    }
    for (const int block : {notFoundBlock, aliasBlock})
        EXPECT_NE(english.find(inEnglish.block.at(block)), std::string::npos)
            << "text block " << block;

    // No English left: every single-line text is the language's own, but for the month names
    // it spells as English does, and no line of the reply begins with an English label.
    if (language.file == "english.txt") return;
    const ReplyTexts own = texts.of(language.file, "", "");
    for (int number = januaryText; number <= replyTitleText; ++number) {
        const std::size_t n = std::size_t(number);
        EXPECT_FALSE(own.line[n].empty()) << "single-line text " << number;
        const bool sameWord =
            std::find(language.monthsAsInEnglish.begin(), language.monthsAsInEnglish.end(),
                      number) != language.monthsAsInEnglish.end();
        EXPECT_EQ(own.line[n] == inEnglish.line[n], sameWord) << "single-line text " << number;
    }
    for (int label = bornLabel; label <= homeBbsLabel; ++label) {
        EXPECT_EQ(reply.find("\n" + inEnglish.line[std::size_t(label)]), std::string::npos)
            << "single-line text " << label;
    }
}

// Twelve month names and six labels, none of them twice: a line copied over its neighbour
// would keep the layout and every check above.
TEST_P(ShippedTexts, MonthsAndLabelsAreAllDifferent) {
    SampleTexts texts(shippedTexts, {});
    const ReplyTexts own = texts.of(GetParam().file, "", "");
    const auto allDifferent = [&](int first, int last) {
        std::vector<std::string> words(own.line.begin() + first, own.line.begin() + last + 1);
        std::sort(words.begin(), words.end());
        return std::adjacent_find(words.begin(), words.end()) == words.end();
    };
    EXPECT_TRUE(allDifferent(januaryText, decemberText));
    EXPECT_TRUE(allDifferent(bornLabel, homeBbsLabel));
}

// The files are plain ASCII, so that every packet terminal shows them alike, with Unix line
// ends (the server drops carriage returns, but a sysop's diff would show them).
TEST_P(ShippedTexts, TheFileIsPlainAscii) {
    const std::string bytes = readFile(shippedTexts / GetParam().file);
    ASSERT_FALSE(bytes.empty());
    std::size_t line = 1;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\n' || (byte >= 32 && byte < 127))
            << GetParam().file << " line " << line << ": byte " << int(byte);
        if (byte == '\n') ++line;
    }
    EXPECT_TRUE(bytes.ends_with('\n'));
}

void PrintTo(const ShippedLanguage& language, std::ostream* out) {
    *out << language.file;
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, ShippedTexts, ::testing::ValuesIn(shippedLanguages),
                         [](const ::testing::TestParamInfo<ShippedLanguage>& info) {
                             std::string name =
                                 info.param.file.substr(0, info.param.file.find('.'));
                             name.front() = char(name.front() - 'a' + 'A');
                             return name;
                         });

// The table above is the whole set the package installs from examples/texts.
TEST(ShippedTextsFiles, TheTestedLanguagesAreTheShippedFiles) {
    std::vector<std::string> shipped, tested;
    for (const fs::directory_entry& entry : fs::directory_iterator(shippedTexts))
        shipped.push_back(entry.path().filename().string());
    for (const ShippedLanguage& language : shippedLanguages)
        tested.push_back(language.file);
    std::sort(shipped.begin(), shipped.end());
    std::sort(tested.begin(), tested.end());
    EXPECT_EQ(shipped, tested);
}

// The settings files list every shipped texts file: languages 0 and 1 on their lines, the
// others in comment lines that name them for languages 2 on. Taking the ";" off those lines in
// the sample gives each file the language the comments say; the installed settings file lists
// them in the same order, and its manual page names them all.
TEST(ShippedTextsFiles, TheSettingsFilesListThemWithTheirLanguages) {
    TempFolder folder;
    ASSERT_TRUE(layOutSample(folder.path()));
    const fs::path settings = folder / "CBKSRV.CFG";
    std::string uncommented;
    for (const std::string& line : linesOf(readFile(settings)))
        uncommented += (line.starts_with(";texts/") ? line.substr(1) : line) + "\n";
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << uncommented;
    const RunResult check = runProgram(CBKCHECK_BINARY, {CBKCHECK_BINARY, "--program", "./cbksrv"},
                                       folder.path().string());
    EXPECT_EQ(check.exitStatus, 0) << check.console;
    for (std::size_t language = 0; language < shippedLanguages.size(); ++language) {
        const std::string file = shippedLanguages[language].file;
        EXPECT_NE(check.console.find("  texts of language " + std::to_string(language) +
                                     ": texts/" + file + "\n"),
                  std::string::npos)
            << check.console;
    }

    const std::string installed = readFile(sourceDir / "packaging/cbksrv.cfg.in");
    const std::string manualPage = readFile(sourceDir / "man/cbksrv.cfg.5");
    std::size_t previous = 0;
    for (std::size_t language = 0; language < shippedLanguages.size(); ++language) {
        const std::string& file = shippedLanguages[language].file;
        const std::string line =
            std::string(language < 2 ? "\n" : "\n;") + "@DATA_DIR@/texts/" + file + "\n";
        const std::size_t at = installed.find(line);
        EXPECT_NE(at, std::string::npos) << file;
        if (at == std::string::npos) continue;
        EXPECT_GT(at, previous) << file << " is out of the order of the languages";
        previous = at;
        EXPECT_NE(manualPage.find(file), std::string::npos) << file;
        if (language >= 2) {
            EXPECT_NE(
                manualPage.find(std::to_string(language + 5) + "\t" + std::to_string(language) +
                                "\t\\fI/usr/share/cbksrv/texts/" + file + "\\fR"),
                std::string::npos)
                << file;
        }
    }
}

}  // namespace
}  // namespace cbk::testing

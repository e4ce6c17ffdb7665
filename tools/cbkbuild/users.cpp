/*
 * Converts a text list of users into the BBS's binary user file. The command reads the whole list,
 * checks and packs line by line into one string in memory, and touches the disk only when every
 * line was accepted. It returns 2 for wrong usage, 1 when the list, a line or the output fails,
 * and 0 on success or for the help.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "cbkbuild/output_file.h"
#include "cbkbuild/tool_support.h"
#include "settings/user_record.h"

namespace cbkbuild {

namespace {

constexpr const char* usersHelp =
    "Usage: cbkbuild users FILE --system DIR [--force]\n"
    "Writes the BBS's own user file DIR/INF.SYS, for the sample installation and for tests.\n"
    "FILE holds one user a line: callsign, language number (0 to 255), first name, separated\n"
    "by commas; lines that begin with \"#\" are comments. The record number of a user is its\n"
    "place in the list, counted from 0. A control character in a callsign or a first name (a\n"
    "tab, an ESC, a byte 26) is written as a blank, and the field reported. An existing\n"
    "INF.SYS is the BBS's own and is replaced only with --force.\n";

// The bytes of a user record that the server reads (its layout and the most it takes of each
// text); the rest stays zero.
constexpr std::size_t userRecordSize = cbk::user_record::size;
constexpr std::size_t callsignOffset = cbk::user_record::callsignOffset;
// Both text limits come from the server's own field capacities. The messages below spell them out
// as 6 and 12, so they must be changed along with the capacities.
constexpr std::size_t maxCallsign = decltype(cbk::AskingUser::callsign)::capacity;
constexpr std::size_t languageOffset = cbk::user_record::languageOffset;
constexpr std::size_t firstNameOffset = cbk::user_record::firstNameOffset;
constexpr std::size_t maxFirstName = decltype(cbk::AskingUser::firstName)::capacity;

// The order is that of the fields in a list line, and the last name doubles as the number of
// fields expected.
enum UserField { userCallsign, userLanguage, userFirstName, userFieldCount };

}  // namespace

int runUsersCommand(Arguments arguments) {
    if (hasOption(arguments, "--help")) {
        std::fputs(usersHelp, stdout);
        return 0;
    }
    const auto words = positionalWords(arguments);
    const auto system = optionValue(arguments, "--system");
    if (words.size() != 1 || !system) {
        std::fputs(usersHelp, stderr);
        return 2;
    }
    const std::filesystem::path listPath(words[0]);
    const auto lines = readList(listPath);
    if (!lines) return 1;

    std::string records;
    bool valid = true;
    // No progress line: the list is small.
    Reporter reporter(ProgressLine::none);
    CleanedFields cleaned(reporter, listPath);
    for (const ListLine& line : *lines) {
        if (line.fields.size() != userFieldCount) {
            reportLineError(listPath, line.number, "expected callsign, language, first name");
            // The loop goes on after a bad line so that one run reports all of them. Leaving the
            // line out cannot shift the record numbers of later users, since nothing is written
            // once `valid` is false.
            valid = false;
            continue;
        }
        const std::string& callsign = line.fields[userCallsign];
        const std::string& firstName = line.fields[userFirstName];
        char* end = nullptr;
        // `end` shows where the number stopped: "12a" leaves it at "a" and is refused. An empty
        // field would leave it at the closing zero, hence the separate test for that. A number too
        // large for `long` is clamped by `strtol` and fails the range test.
        const long language = std::strtol(line.fields[userLanguage].c_str(), &end, 10);
        const char* problem = nullptr;
        if (callsign.empty() || callsign.size() > maxCallsign) {
            problem = "callsign must have 1 to 6 characters";
        } else if (line.fields[userLanguage].empty() || *end != '\0' || language < 0 ||
                   language > 255) {
            problem = "language must be a number from 0 to 255";
        } else if (firstName.size() > maxFirstName) {
            problem = "first name must have at most 12 characters";
        }
        if (problem) {
            reportLineError(listPath, line.number, problem);
            valid = false;
            continue;
        }
        // Blanks keep the lengths checked above.
        const std::string cleanCallsign =
            cleaned.cleaned(callsign, line.number, "callsign", callsign);
        const std::string cleanFirstName =
            cleaned.cleaned(firstName, line.number, "first name", callsign);
        std::string record(userRecordSize, '\0');
        // Copies the characters alone; the zero bytes the record was filled with follow a text
        // shorter than its field.
        std::memcpy(&record[callsignOffset], cleanCallsign.data(), cleanCallsign.size());
        // Stored as a single byte, which is why the accepted range ends at 255.
        record[languageOffset] = char(language);
        std::memcpy(&record[firstNameOffset], cleanFirstName.data(), cleanFirstName.size());
        records += record;
    }
    if (!valid) return 1;
    const std::filesystem::path userFile = std::filesystem::path(*system) / "INF.SYS";
    // Asked after the list has passed, so a faulty list is reported before any question of
    // replacing the file comes up.
    if (!mayReplaceBbsFiles(arguments, {userFile})) return 1;
    if (!writeFileAtomically(reporter, userFile, records)) return 1;
    cleaned.printCount();
    std::printf("cbkbuild: %zu users written to %s\n", records.size() / userRecordSize,
                (std::filesystem::path(*system) / "INF.SYS").string().c_str());
    return 0;
}

}  // namespace cbkbuild

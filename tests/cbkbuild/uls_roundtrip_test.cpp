// Licences given to cbkbuild in the dump's form are what the server answers, field for field.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "blackbox/reply_format.h"
#include "cbkbuild/uls_command.h"
#include "cbkbuild/uls_dump.h"
#include "support/installation.h"

namespace cbkbuild::testing {
namespace {

using cbk::testing::crlf;
using cbk::testing::Installation;
using cbk::testing::ReplyHead;
using cbk::testing::Station;

// In calendar order, because dateLine picks the name with the month's number less one.
const char* const monthNames[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};

// The dump's one-letter class codes and the words an answer shows for them.
const std::map<std::string, std::string> classWords = {
    {"E", "EXTRA"}, {"A", "ADV"}, {"G", "GEN"}, {"T", "TECH"}, {"P", "TECH+"}, {"N", "NOVICE"},
};

// A code without an entry comes back as it stands. The empty class of a club licence relies on
// this: it stays empty and leaves the class off the answer's first line.
std::string word(const std::string& code) {
    const auto found = classWords.find(code);
    return found == classWords.end() ? code : found->second;
}

// Grants lie in the 1990s and expiries in 2000 to 2004, so that the server's century rules
// show the grant in its own year and the expiry a century on, for every current year from
// 2005 to 2089.
std::string dateLine(const std::string& label, const std::string& date, bool expiry) {
    // The parts are cut at fixed places of MM/DD/YYYY, and stoi drops a leading zero: "07/18/2004"
    // as an expiry gives "Expires: July 18, 2104", and "01/01/1990" as a grant gives "Licensed:
    // January 1, 1990". An empty date would make stoi throw, so answerFor tests for one before it
    // calls.
    const int month = std::stoi(date.substr(0, 2));
    const int day = std::stoi(date.substr(3, 2));
    const int year = std::stoi(date.substr(6, 4)) + (expiry ? 100 : 0);
    return label + " " + monthNames[month - 1] + " " + std::to_string(day) + ", " +
           std::to_string(year) + "\n";
}

// Each comma turns into a space and is not dropped, so "225 Main St, Suite 4" keeps its length and
// shows two spaces before "Suite". The text is taken by value, which leaves the caller's licence
// with its commas.
std::string withoutCommas(std::string text) {
    for (char& c : text) {
        if (c == ',') c = ' ';
    }
    return text;
}

// The answer the server gives for a licence, built from the licence as the dump holds it.
std::string answerFor(const DumpLicence& l, const std::string& homeBbs = "",
                      bool withAmateur = true) {
    std::string shownCall = l.callsign;
    // Padded to six places, with three more spaces before the class: "W1AW" is followed by five
    // spaces in all.
    shownCall.resize(6, ' ');
    // A club has no last name, so the entity name takes its place.
    const std::string last = withoutCommas(l.lastName.empty() ? l.entityName : l.lastName);
    std::string zip = l.zip;
    // Only a nine-digit zip gets a hyphen: "011011234" becomes "01101-1234", while "06111" stays
    // as it is.
    if (zip.size() == 9) zip.insert(5, "-");
    std::string a = "\n" + shownCall + "   " + (withAmateur ? word(l.operatorClass) : "") + "\n";
    // The spaces after the first name and before the suffix are written even when those fields are
    // empty, so a club's line begins and ends with a space. Only the middle initial takes its
    // space with it.
    a += withoutCommas(l.firstName) + " " + (l.middleInitial.empty() ? "" : l.middleInitial + " ") +
         last + " " + l.suffix + "\n";
    a += withoutCommas(l.street) + "\n";
    // An empty city drops its comma too and an empty state its space, so a licence without a state
    // reads "Springfield, 01101-1234".
    a += (l.city.empty() ? "" : withoutCommas(l.city) + ", ") +
         (l.state.empty() ? "" : l.state + " ") + zip + "\n";
    if (!l.grantDate.empty()) a += dateLine("Licensed:", l.grantDate, false);
    if (!l.expiryDate.empty()) a += dateLine("Expires:", l.expiryDate, true);
    // The previous call and class are left out together with the operator class when the licence
    // has no amateur record.
    if (withAmateur && !l.previousCall.empty()) {
        // The last field keeps the line's newline, so an empty line follows.
        a += "Previous call: " + l.previousCall + "\nPrevious class: " + word(l.previousClass) +
             "\n\n";
    }
    if (!homeBbs.empty()) a += "Home BBS: " + homeBbs + "\n";
    return a;
}

// The callsign is padded to six places here too, so "K1EXP" stands two spaces before "is".
std::string notFound(const std::string& callsign) {
    std::string shown = callsign;
    shown.resize(6, ' ');
    return shown + " is not in the callbook.\n";
}

// Comes before the full answer of the licence that now stands for a former call sign. answerFor
// begins with a newline, so an empty line separates the two.
const std::string aliasText = "now look under:\n";

struct Question {
    std::string callsign;
    std::string answer;
};

class UlsRoundTrip : public ::testing::Test {
  protected:
    // GoogleTest makes a new fixture object for each test, so every test starts from its own
    // installation and dump folder. The White Pages begin empty: answers have no "Home BBS:" line
    // until a test writes stations.
    UlsRoundTrip() {
        installation.writeEmptyBooks();
        installation.writeWhitePages({});
    }

    // The line end is a parameter so that both forms get read: the folder test takes the default
    // CR LF, and the zip test makes its texts with a bare LF.
    void writeDump(const std::vector<DumpLicence>& licences, const std::string& lineEnd = "\r\n") {
        const DumpTexts texts = dumpTexts(licences, lineEnd);
        dump.write("EN.dat", texts.entities);
        dump.write("AM.dat", texts.amateurs);
        dump.write("HD.dat", texts.headers);
    }

    // cbkbuild us --uls SOURCE --root CDROOT, in-process; its output is kept.
    int build(const std::string& source) {
        const std::string root = installation.cdRoot();
        // The words are views into source and root, so both strings must outlive the call below.
        // That is why root is a named variable.
        const std::vector<std::string_view> words = {"--uls", source, "--root", root};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = runUsFromDump(words);
        summary = ::testing::internal::GetCapturedStdout();
        diagnostics = ::testing::internal::GetCapturedStderr();
        return status;
    }

    // Asks for the callsigns ten to a message, and checks every answer of every reply.
    void expectAnswers(const std::vector<Question>& questions) {
        // Request and expected replies grow side by side and go through one run of the server, so
        // the order of the questions is the order of the answers.
        std::string request;
        std::string replies;
        // The last message takes what is left: 23 questions make messages of 10, 10 and 3.
        for (std::size_t first = 0; first < questions.size(); first += 10) {
            std::string title;
            std::string answers;
            for (std::size_t i = first; i < std::min(first + 10, questions.size()); ++i) {
                title += questions[i].callsign + " ";
                answers += "\n" + questions[i].answer;
            }
            request += "SP CBKSRV < K1ABC\n" + title + "\n/EX\n";
            replies += ReplyHead{}.text() + answers + "/EX\n";
        }
        installation.writeRequest(request);
        const auto result = installation.run();
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.diagnostics, "");
        // The whole output is compared at once, so a missing, extra or misplaced reply fails as
        // surely as a wrong field.
        EXPECT_EQ(installation.importBytes(), crlf(replies));
    }

    Installation installation;
    cbk::testing::TempFolder dump;
    std::string summary;
    std::string diagnostics;
};

// A complete licence with plausible values in the usual fields; each test then changes just the
// fields its case is about.
DumpLicence licence(std::string id, std::string callsign, std::string first, std::string last) {
    DumpLicence l;
    l.id = std::move(id);
    l.callsign = std::move(callsign);
    l.firstName = std::move(first);
    l.lastName = std::move(last);
    // Built from the members, because the parameters have already been moved from.
    l.entityName = l.lastName + ", " + l.firstName;
    l.street = "12 Main St";
    l.city = "Springfield";
    l.state = "MA";
    l.zip = "011011234";
    l.operatorClass = "E";
    l.grantDate = "02/14/1993";
    l.expiryDate = "07/18/2004";
    return l;
}

// The ten questions fill exactly one message. Between them they cover a full licence, a club, a
// licence without amateur record, expired licences, a former call sign with and without a new
// holder, and a callsign nobody has.
TEST_F(UlsRoundTrip, EveryKindOfLicenceIsAnsweredAsTheDumpHoldsIt) {
    DumpLicence full = licence("101", "K1ABC", "John", "Doe");
    full.middleInitial = "Q";
    full.suffix = "JR";
    full.previousCall = "KA1ZZZ";  // held by nobody now: an alias leads to K1ABC
    full.previousClass = "G";

    DumpLicence club = licence("102", "W1AW", "", "");
    club.entityName = "Newington Radio Club, Inc";
    club.operatorClass = "";
    club.street = "225 Main St, Suite 4";
    club.zip = "06111";

    DumpLicence noAmateur = licence("103", "N2XYZ", "Jane", "Roe");
    noAmateur.withAmateur = false;
    noAmateur.state = "";
    noAmateur.grantDate = "12/31/1996";
    noAmateur.expiryDate = "";

    DumpLicence expired = licence("104", "K1EXP", "Old", "Timer");
    expired.status = "E";

    DumpLicence renamed = licence("105", "AA6ZZ", "Grace", "Kim");
    renamed.previousCall = "KB6XYZ";  // someone else holds it now: no alias
    renamed.previousClass = "T";
    renamed.operatorClass = "P";
    renamed.grantDate = "01/01/1990";
    renamed.expiryDate = "12/31/2000";
    DumpLicence newHolder = licence("106", "KB6XYZ", "Ned", "Newman");
    newHolder.operatorClass = "T";
    newHolder.city = "";

    DumpLicence formerExpired = licence("107", "WB4OLD", "Fay", "Former");
    formerExpired.status = "E";
    DumpLicence moved = licence("108", "W4NEW", "Fay", "Former");
    moved.previousCall = "WB4OLD";  // only an expired licence holds it: an alias
    moved.previousClass = "A";
    moved.operatorClass = "A";

    writeDump({full, club, noAmateur, expired, renamed, newHolder, formerExpired, moved});
    // The home BBS belongs to the callsign held now: asking for KA1ZZZ or WB4OLD leads to the
    // licence of K1ABC or W4NEW and shows that station's home BBS.
    installation.writeWhitePages({{"K1ABC", "N0BBS"}, {"W4NEW", "W4BBS.#ATL.GA.USA.NOAM"}});
    ASSERT_EQ(build(dump.path().string()), 0) << diagnostics;

    expectAnswers({
        {"K1ABC", answerFor(full, "N0BBS")},
        {"W1AW", answerFor(club)},
        {"N2XYZ", answerFor(noAmateur, "", false)},
        {"K1EXP", notFound("K1EXP")},
        {"KA1ZZZ", aliasText + answerFor(full, "N0BBS")},
        {"AA6ZZ", answerFor(renamed)},
        {"KB6XYZ", answerFor(newHolder)},
        {"WB4OLD", aliasText + answerFor(moved, "W4BBS.#ATL.GA.USA.NOAM")},
        {"W4NEW", answerFor(moved, "W4BBS.#ATL.GA.USA.NOAM")},
        {"K1ZZZ", notFound("K1ZZZ")},
    });
}

// A dump of a few thousand drawn licences, read from its zip: a sample of them, their former
// call signs and some expired ones are answered as the dump holds them.
TEST_F(UlsRoundTrip, DrawnLicencesFromTheZipAreAnsweredAsTheDumpHoldsThem) {
    SKIP_WITHOUT_ZIP_INPUT();
    // A fixed seed repeats the same draws on one build. The distributions are not specified bit
    // for bit by the standard, so another standard library may draw other licences; no expectation
    // may rest on a particular one.
    std::mt19937 draw(1993);
    const auto pick = [&draw](std::string_view from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(draw)];
    };
    // Draws 0 to n - 1, so a test such as below(8) is false once in eight times on average.
    const auto below = [&draw](int n) {
        return std::uniform_int_distribution<int>(0, n - 1)(draw);
    };
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Holds present and former call signs alike. A former call sign is therefore never held by
    // another drawn licence, and the questions below can count on an alias for it.
    std::set<std::string> taken;
    const auto newCallsign = [&] {
        for (;;) {
            // One or two letters, a digit and one to three letters: three to six characters, which
            // fits the six places of an answer.
            std::string call(1, pick("KNW"));
            if (below(2)) call += pick(letters);
            call += pick("0123456789");
            for (int i = 0, n = 1 + below(3); i < n; ++i)
                call += pick(letters);
            if (taken.insert(call).second) return call;
        }
    };
    // Days stop at 28 so that the date exists in every month. The years passed in below give 1990
    // to 1999 and 2000 to 2004, the ranges dateLine depends on.
    const auto date = [&](int firstYear, int years) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", 1 + below(12), 1 + below(28),
                      firstYear + below(years));
        return std::string(text);
    };
    std::vector<DumpLicence> licences;
    for (int i = 0; i < 3000; ++i) {
        // The number in the last name differs for each licence, so an answer taken from the wrong
        // one cannot match.
        DumpLicence l = licence(std::to_string(5000 + i), newCallsign(),
                                std::string(1, pick(letters)) + "ohn", "Smith" + std::to_string(i));
        l.middleInitial = below(3) ? "" : std::string(1, pick(letters));
        l.operatorClass = std::string(1, pick("EAGTPN"));
        l.street = std::to_string(below(9999)) + " Elm St";
        l.city = below(10) ? "Town" + std::to_string(below(500)) : "";
        // Either five digits, 10000 to 99998, or nine, so that zips with and without a hyphen
        // occur.
        l.zip = below(2) ? std::to_string(10000 + below(89999)) : "123456789";
        l.grantDate = date(1990, 10);
        l.expiryDate = date(2000, 5);
        l.status = below(8) ? "A" : "E";
        if (below(6) == 0) {
            l.previousCall = newCallsign();
            l.previousClass = std::string(1, pick("TGN"));
        }
        licences.push_back(l);
    }
    const DumpTexts texts = dumpTexts(licences, "\n");
    const std::string zip = (dump / "l_amat.zip").string();
    writeZip(zip, {{"EN.dat", texts.entities},
                   {"AM.dat", texts.amateurs},
                   {"HD.dat", texts.headers},
                   {"counts", "3000\n"}});
    ASSERT_EQ(build(zip), 0) << diagnostics;

    std::vector<Question> questions;
    // Every 37th of the 3000 licences gives 82 samples, fewer once short callsigns are passed
    // over.
    for (std::size_t i = 0; i < licences.size(); i += 37) {
        const DumpLicence& l = licences[i];
        // A request names callsigns of four characters or more.
        if (l.callsign.size() < 4 || (!l.previousCall.empty() && l.previousCall.size() < 4))
            continue;
        // An expired licence is asked for by its own callsign only; its former call sign, if it
        // has one, is not asked for.
        if (l.status != "A") {
            questions.push_back({l.callsign, notFound(l.callsign)});
            continue;
        }
        // No home BBS is expected, since this test leaves the White Pages empty.
        questions.push_back({l.callsign, answerFor(l)});
        if (!l.previousCall.empty())
            questions.push_back({l.previousCall, aliasText + answerFor(l)});
    }
    expectAnswers(questions);
}

}  // namespace
}  // namespace cbkbuild::testing

/*
 * Shows how the callsigns given are looked up, by running the server's own look-up with a tracer
 * attached and printing the steps it reports, followed by the answer. runExplain first goes
 * through the server's start-up, since the look-up works from the settings and texts loaded there,
 * and then hands the words one by one to explainOne. One Explainer, with its settings and book
 * files, serves all the words, while each word gets an ExplainTrace of its own. What the server
 * would print is caught by the capturing platform.
 */
#include <memory>
#include <string>

#include "callbook/bisection.h"
#include "callbook/lookup.h"
#include "callbook/lookup_trace.h"
#include "callbook/record_fields.h"
#include "callbook/record_scan.h"
#include "cbkcheck/cbkcheck_commands.h"
#include "cbkcheck/check_platforms.h"
#include "cbkcheck/report.h"
#include "common/run_end.h"
#include "common/string_helpers.h"
#include "server/answer_text.h"
#include "server/reply_writer.h"
#include "server/request_scanning.h"
#include "settings/host_config.h"
#include "settings/settings_file.h"
#include "settings/user_record.h"
#include "whitepages/home_bbs.h"
#include "whitepages/wp_trace.h"

namespace cbkcheck {

namespace {

using cbk::CallbookKind;

std::string window(const cbk::SearchWindow& w) {
    return std::to_string(w.low) + " to " + std::to_string(w.high) + " (" + std::to_string(w.span) +
           " characters)";
}

// Words a comparison of the sought key against an entry or line, in that order: negative puts the
// key first, positive puts it after, zero is a match. Callers must pass the result that way round.
std::string sign(int order) {
    return order < 0 ? "the key sorts before it" : order > 0 ? "the key sorts after it" : "equal";
}

// Writes each step of a look-up as a line of the explanation.
struct ExplainTrace final : cbk::LookupTrace, cbk::WhitePagesTrace {
    // explainOne puts the word itself here first; both sets of hooks then append, so callbook and
    // White Pages steps stand in the order they happen.
    std::string out;
    std::string prefix = "  ";

    void line(const std::string& text) { out += prefix + text + "\n"; }

    void lookupBegins(std::string_view callsign, CallbookKind kind, std::string_view key,
                      bool keyFormed, int aliasDepth) override {
        if (aliasDepth > 0) line("alias target " + std::string(callsign) + ":");
        const cbk::BookName& name = cbk::bookName(kind);
        const char first = callsign.empty() ? ' ' : callsign.front();
        const std::string why =
            kind == CallbookKind::US
                ? (callsign.empty() ? "the callsign is empty"
                                    : "\"" + std::string(1, first) + "\" is not G, I or V")
                : "the callsign begins with " + std::string(1, first);
        line("book: " + std::string(name.filePart) + " under the callbook prefix (" + why + ")");
        if (keyFormed) {
            line("key: " + quoted(key));
        } else {
            line("key: none, " + std::string(callsign) +
                 " is not prefix, digit and suffix: answered as not found, no book read");
        }
    }
    void indexProbe(std::int16_t entry, std::string_view entryKey, int order) override {
        line("index: entry " + std::to_string(entry) + " " + quoted(entryKey.substr(0, 6)) + ": " +
             sign(order));
    }
    void indexBlock(std::int16_t entry, std::int32_t blockOffset,
                    const cbk::UsIndexHeader& header) override {
        line("index: block " + std::to_string(entry) + " at offset " + std::to_string(blockOffset) +
             " (block size " + std::to_string(header.blockSize) + ", " +
             std::to_string(header.entryCount) + " entries)");
    }
    void windowSetUp(const cbk::SearchWindow& w, bool usable) override {
        if (!usable) {
            line("window: the block holds no line start: nothing is answered");
            return;
        }
        line("window: " + window(w));
    }
    // An equal line moves high and not low. Since low moves only when the key sorts after the
    // probed line, the scan that starts at low cannot begin beyond a match in a sorted book. With
    // window 0 to 1024 and the probe at 512, a key before or equal gives high = 512, a later one
    // low = 512.
    void bisectionStep(const cbk::SearchWindow& w, std::string_view probeLine,
                       bool keyAtOrBefore) override {
        line("bisection: window " + window(w) + ", probe at " + std::to_string(w.probe) + " " +
             quoted(probeLine) +
             (keyAtOrBefore ? ": the key sorts before it or equals it, high = "
                            : ": the key sorts after it, low = ") +
             std::to_string(w.probe));
    }
    void narrowingEnds(const cbk::SearchWindow& w, bool succeeded) override {
        if (!succeeded) {
            line("bisection: a probe's read found no line: nothing is answered");
            return;
        }
        line("scan: from offset " + std::to_string(w.low) +
             (w.stopped ? " (the bisection found no further line start)" : ""));
    }
    // The book is in key order, so a line the key sorts before shows that the key is absent, while
    // a line it sorts after settles nothing yet. On a match nothing is added, as scanEnds tells
    // what the line led to.
    void scanLine(std::string_view text, int order) override {
        line("scan: " + quoted(text) + ": " + sign(order) +
             (order > 0   ? ", read on"
              : order < 0 ? ", so the book does not hold it"
                          : ""));
    }
    void scanEnds(cbk::ScanEnd end, std::string_view target) override {
        switch (end) {
            case cbk::ScanEnd::notFound:
                line("result: not found");
                break;
            case cbk::ScanEnd::record:
                line("result: record found");
                break;
            case cbk::ScanEnd::alias:
                line("result: alias line, leading to " + quoted(target));
                break;
            case cbk::ScanEnd::aliasLimit:
                line("result: alias line to " + quoted(target) + ", past the " +
                     std::to_string(cbk::maxAliasDepth) +
                     " alias lines a run follows: nothing more is answered");
                break;
            case cbk::ScanEnd::linesRanOut:
                line(
                    "result: nothing, the lines ran out (the end of the data, a failed read, "
                    "a zero byte or 512 characters without a newline)");
                break;
        }
    }

    void homeBbsLookupBegins(std::string_view callsign) override {
        line("home BBS of " + quoted(callsign) + ":");
    }

    void searchBegins(std::string_view searchKey, std::int32_t entryCount) override {
        line("White Pages: search key " + quoted(searchKey) + " in " + std::to_string(entryCount) +
             " entries");
    }
    void indexProbe(std::int32_t entry, std::string_view entryKey, std::int32_t recordNumber,
                    int order) override {
        line("White Pages: entry " + std::to_string(entry) + " " + quoted(entryKey) + " (record " +
             std::to_string(recordNumber) + "): " + sign(order));
    }
    void indexProbeUnread(std::int32_t entry) override {
        line("White Pages: entry " + std::to_string(entry) + " cannot be read: no home-BBS line");
    }
    void recordRead(std::int32_t recordNumber, bool read, std::string_view callsign,
                    std::string_view homeBbs) override {
        if (!read) {
            line("White Pages: record " + std::to_string(recordNumber) +
                 " cannot be read: no home-BBS line");
            return;
        }
        line("White Pages: record " + std::to_string(recordNumber) + " holds " + quoted(callsign) +
             ", home BBS " + quoted(homeBbs));
    }
};

// What a run has once its start-up is done, for the look-ups and their answers.
struct Explainer {
    explicit Explainer(cbk::platform::Platform& system) : capture(system) {}

    CapturingPlatform capture;
    cbk::RunEnd runEnd;
    cbk::ServerSettings settings;
    cbk::AskingUser user;
    cbk::TextsFile texts;
    std::unique_ptr<cbk::CallbookFiles> callbook = std::make_unique<cbk::CallbookFiles>();
    std::unique_ptr<cbk::WhitePagesFiles> whitePages = std::make_unique<cbk::WhitePagesFiles>();
};

// The callsign as a request names it: the first callsign token of the word.
bool requestToken(std::string_view word, cbk::CallsignText& callsign) {
    cbk::ScanText line;
    line.assign(word);
    cbk::ScanText list;
    cbk::collectCallsigns(list, line);
    cbk::ScanText token;
    if (!cbk::nextCallsignToken(token, list)) return false;
    // Blanks at the end are cut before the lengths are compared, or padding would count against
    // the word. A 4-character token found in a 7-character word gives false and leaves the partial
    // token in callsign, which the caller has to replace.
    callsign.assign(cbk::trimTrailingBlanks(token.view()));
    return callsign.length == word.size();
}

std::string answerLines(std::string_view answer) {
    std::string out = "  answer:\n";
    std::size_t at = 0;
    // A newline at the very end opens no further line, because the position then equals the size.
    // A blank line inside the answer is kept as a bare bar, and an empty answer leaves the heading
    // alone.
    while (at < answer.size()) {
        std::size_t end = answer.find('\n', at);
        if (end == std::string_view::npos) end = answer.size();
        out += "  | " + std::string(answer.substr(at, end - at)) + "\n";
        at = end + 1;
    }
    return out;
}

std::string explainOne(Explainer& run, std::string_view word) {
    ExplainTrace trace;
    trace.out = std::string(word) + "\n";
    cbk::CallsignText callsign;
    if (!requestToken(word, callsign)) {
        trace.line(
            "a request names only words of 4 to 6 letters and digits, 1 or 2 of them "
            "digits: " +
            quoted(word) + " would not be looked up; looked up as given");
        callsign.assign(word);
    }
    cbk::LookupContext lookup{run.capture, run.settings, *run.callbook, run.runEnd, &trace};
    cbk::WhitePagesContext whitePages{run.capture, run.settings, *run.whitePages, run.runEnd,
                                      &trace};
    // The answer's text, as a reply holds it.
    cbk::ReplyText answer;
    if (!cbk::answerCallsign(lookup, whitePages, run.texts, callsign.view(), answer)) {
        const std::string said =
            oneLine(run.capture.captured + std::string(run.runEnd.text.view()));
        // The capture is shared with the words that follow, which would otherwise repeat this
        // text.
        run.capture.captured.clear();
        trace.line("the run ends here" +
                   (said.empty() ? std::string(", without a word") : ": " + said) +
                   "; the reply under way is closed and nothing more is answered");
        // The loop in runExplain goes on to the next word, and both sets are closed once more at
        // its end, so closing must be allowed on files closed already.
        cbk::closeCallbookFiles(*run.callbook);
        cbk::closeWhitePagesFiles(*run.whitePages);
        return trace.out;
    }
    return trace.out + answerLines(answer.view());
}

}  // namespace

int runExplain(cbk::platform::Platform& system, std::string_view program,
               std::span<const std::string_view> callsigns) {
    Explainer run(system);
    // The order matters: the later steps read the settings filled in by the first, and the texts
    // depend on the user record. The first failure stops the chain, and its reason is taken from
    // the capture and the RunEnd.
    const bool started =
        cbk::loadSettings(run.capture, run.settings, program, run.runEnd) &&
        cbk::loadHostConfig(run.capture, run.settings, run.runEnd) &&
        cbk::loadUserRecord(run.capture, run.settings, {}, run.user, run.runEnd) &&
        cbk::openTextsFile(run.capture, run.settings, run.user, run.texts, run.runEnd);
    if (!started) {
        // Written through the system itself, since the capture would only store the message.
        system.writeDiagnostic("cbkcheck: the server's start-up ends: " +
                               oneLine(run.capture.captured + std::string(run.runEnd.text.view())) +
                               "\ncbkcheck: run cbkcheck to see what is wrong\n");
        // Reached also when the chain stopped before the texts were opened, so closing has to
        // accept a file never opened.
        closeTextFile(run.texts.file);
        return 1;
    }
    std::string out = "settings file: ";
    out.append(run.settings.settingsPath.view())
        .append("\ncallbook prefix: ")
        .append(quoted(run.settings.cdRoot.view()))
        .append("\ntexts: ")
        .append(run.texts.path.view())
        .append("\n");
    for (const std::string_view word : callsigns)
        out.append("\n").append(explainOne(run, word));
    // The text of all words is printed in one call after the last look-up. The result is 0 even
    // when a look-up found nothing or ended its run; only a failed start-up gives 1.
    system.writeConsole(out);
    closeTextFile(run.texts.file);
    cbk::closeCallbookFiles(*run.callbook);
    cbk::closeWhitePagesFiles(*run.whitePages);
    return 0;
}

}  // namespace cbkcheck

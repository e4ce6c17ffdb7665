#include "server/server_run.h"

#include <charconv>
#include <memory>

#include "common/run_end.h"
#include "common/string_helpers.h"
#include "platform/console.h"
#include "platform/text_file.h"
#include "server/message_header.h"
#include "server/reply_writer.h"
#include "settings/host_config.h"
#include "settings/installation_files.h"
#include "settings/settings_file.h"
#include "settings/user_record.h"

namespace cbk {

namespace {

// A request line is read in pieces of at most 79 characters.
constexpr std::size_t requestPieceSize = 80;
// A body line's tokens join the list only while the list stays below this length.
constexpr std::size_t callListBudget = 80;

enum ExitStatus { exitDone = 0, exitCannotOpen = 1 };

// One piece of the request file as the walk sees it. A line longer than a piece comes in
// several; only the first of them begins a line, and only a piece that begins a line can be a
// header, a title, an "R:" line or the end of a message.
struct RequestLine {
    char raw[requestPieceSize];
    ScanText text;
    bool startsWithNul = false;
    bool beginsLine = false;
    bool endsLine = false;
};

// Everything a run holds. Its large buffers are left uncleared: a run writes before it reads
// each of them, and most of their bytes are never touched.
struct ServerRun {
    ServerRun(platform::Platform& runPlatform, RunFiles& runFiles, std::string_view request)
        : platform(runPlatform), files(runFiles), requestPath(request) {}

    platform::Platform& platform;
    ServerSettings settings;
    AskingUser user;
    TextsFile texts;
    platform::AppendFile importFile;
    platform::TextFile requestFile;
    ReplyMessage reply;
    RunFiles& files;
    std::string_view requestPath;
    // The request file's first line, read at start-up for the asking user, and its sender.
    RequestLine firstLine;
    bool firstIsHeader = false;
    bool firstSenderRefused = false;
    TextBuffer<80> firstSender;
    // Whether the next piece read begins a line of the file.
    bool atLineStart = true;
    // The request file could not be opened: `end` says so once the import file is open,
    // unless the start-up ends the run first.
    bool requestUnopened = false;
    // The messages of the request file answered so far, each by a reply in the import file.
    int repliesAppended = 0;
    RunEnd end;
};

bool readRequestLine(ServerRun& run, RequestLine& line) {
    const std::size_t count = readPiece(run.requestFile, line.raw, sizeof line.raw);
    if (count == 0) {
        // A failed read ends the file's data there: the message under way is still answered
        // with what was read of it, as at the file's end.
        reportFailedRead(run.requestFile, {"cannot read the request file ", run.requestPath});
        return false;
    }
    line.startsWithNul = line.raw[0] == '\0';
    line.text.assign(std::string_view(line.raw, count));
    line.beginsLine = run.atLineStart;
    line.endsLine = line.raw[count - 1] == '\n';
    run.atLineStart = line.endsLine;
    return true;
}

// Passes over the rest of a line longer than a piece. False when the data ends first.
bool passRestOfLine(ServerRun& run, const RequestLine& line) {
    RequestLine rest;
    for (bool ended = line.endsLine; !ended; ended = rest.endsLine) {
        if (!readRequestLine(run, rest)) return false;
    }
    return true;
}

// A header whose sender cannot be answered ends the walk: a line that breaks the form.
void reportRefusedSender(ServerRun& run) {
    platform::reportFailure(run.platform,
                            {"cannot answer a message of the request file ", run.requestPath},
                            "its sender holds more than letters, digits and \"-\"");
}

// Opens the request file, once for the run, and reads its first line: its sender is the
// asking user, and the walk begins with it. A file that cannot be opened ends the run only
// once the import file is open, as the import file's own failure comes first.
void openRequest(ServerRun& run) {
    if (!openTextFileAsGiven(run.requestFile, run.platform, run.requestPath.data())) {
        run.requestUnopened = true;
        diagnosticEnd(run.end, {"cannot open the request file ", run.requestPath},
                      platform::systemReason(run.platform), exitCannotOpen);
        return;
    }
    if (!readRequestLine(run, run.firstLine) ||
        !parseHeader(run.firstLine.text.view(), HeaderPlace::first, run.firstSender)) {
        run.firstSender.clear();
        run.firstIsHeader = false;
        return;
    }
    run.firstSenderRefused = !isAnswerableSender(run.firstSender.view());
    run.firstIsHeader = !run.firstSenderRefused;
    if (run.firstSenderRefused) run.firstSender.clear();
}

// False when the run ends, with `run.end` filled.
bool startUp(ServerRun& run, const char* programPath) {
    if (!loadSettings(run.platform, run.settings, programPath, run.end)) return false;
    if (!loadHostConfig(run.platform, run.settings, run.end)) return false;
    openRequest(run);
    return loadUserRecord(run.platform, run.settings, run.firstSender.view(), run.user, run.end) &&
           openTextsFile(run.platform, run.settings, run.user, run.texts, run.end);
}

struct MessageState {
    ScanText callList;
    bool titleHadRoute = false;
};

void handleTitle(MessageState& message, MessageAddress& address, ScanText& title) {
    message.titleHadRoute = takeTitleRoute(title, address.route);
    title.assign(cutAtNewline(title.view()));
    message.callList.clear();
    collectCallsigns(message.callList, title);
}

void handleBodyLine(MessageState& message, MessageAddress& address, ScanText& line,
                    bool beginsLine) {
    if (beginsLine && isRLine(line.view())) {
        if (!message.titleHadRoute) takeRLineRoute(line.view(), address.route);
        return;
    }
    line.assign(cutAtNewline(line.view()));
    ScanText lineTokens;
    collectCallsigns(lineTokens, line);
    if (message.callList.length + lineTokens.length < callListBudget) {
        message.callList.append(lineTokens.view());
    }
}

bool appendReply(ServerRun& run, ReplyContext& replies, const MessageAddress& address,
                 MessageState& message) {
    if (!writeReply(replies, address, message.callList)) return false;
    ++run.repliesAppended;
    return true;
}

// Walks the request file message by message, from its first line read at start-up, until it
// ends or a line breaks the form. False when the run ends early, with `run.end` filled.
bool walkRequests(ServerRun& run, ReplyContext& replies) {
    if (run.firstSenderRefused) reportRefusedSender(run);
    if (!run.firstIsHeader) return true;
    RequestLine line;
    MessageAddress address;
    address.sender.assign(run.firstSender.view());
    MessageState message;
    // The rest of a long header line is passed over: the title is the next line.
    if (!passRestOfLine(run, run.firstLine)) return true;
    for (;;) {
        if (!readRequestLine(run, line)) return true;
        handleTitle(message, address, line.text);
        // The rest of a long title is walked as body lines.
        for (;;) {
            if (!readRequestLine(run, line)) return appendReply(run, replies, address, message);
            if (line.startsWithNul) return true;
            if (line.beginsLine && beginsWithEndOfMessage(line.text.view())) break;
            if (line.text.text[0] == '\n') continue;
            handleBodyLine(message, address, line.text, line.beginsLine);
        }
        if (!appendReply(run, replies, address, message)) return false;
        // So is the rest of a long "/EX" line: the next line is the next header.
        if (!passRestOfLine(run, line)) return true;
        if (!readRequestLine(run, line)) return true;
        if (!parseHeader(line.text.view(), HeaderPlace::later, address.sender)) return true;
        if (!isAnswerableSender(address.sender.view())) {
            reportRefusedSender(run);
            return true;
        }
        if (!passRestOfLine(run, line)) return true;
    }
}

void closeFiles(ServerRun& run) {
    closeTextFile(run.requestFile);
    closeAppendFile(run.importFile);
    closeTextFile(run.texts.file);
    closeCallbookFiles(run.files.callbook);
    closeWhitePagesFiles(run.files.whitePages);
}

// False when the run ends early, with `run.end` filled.
bool runWithFiles(ServerRun& run) {
    if (const OpenResult opened = openImportFile(run.importFile, run.platform, run.settings);
        !opened) {
        return diagnosticEnd(run.end,
                             {"cannot open the import file ", run.settings.mailInPath.view()},
                             opened.reason, exitCannotOpen);
    }
    if (run.requestUnopened) return false;
    ReplyContext replies{{run.platform, run.settings, run.files.callbook, run.end},
                         {run.platform, run.settings, run.files.whitePages, run.end},
                         run.texts,
                         run.importFile,
                         run.reply};
    return walkRequests(run, replies);
}

// The BBS leaves the request file to its server: a run that answered all it holds erases it. A
// run that ended early keeps it for the sysop, saying how much of it was answered, since a
// second run on it answers those messages again.
void settleRequestFile(ServerRun& run, bool answeredAll) {
    if (run.requestUnopened) return;
    const char* path = run.requestPath.data();
    if (answeredAll) {
        if (!run.platform.removeFile(path)) {
            platform::reportFailure(run.platform,
                                    {"cannot erase the request file ", run.requestPath},
                                    platform::systemReason(run.platform));
        }
        return;
    }
    if (run.platform.entryKind(path) == platform::EntryKind::missing) return;
    char digits[16];
    const char* const digitsEnd =
        std::to_chars(digits, digits + sizeof digits, run.repliesAppended).ptr;
    TextBuffer<64> answered;
    answered.assign(std::string_view(digits, std::size_t(digitsEnd - digits)));
    answered.append(" of its messages answered");
    platform::reportFailure(run.platform, {"kept the request file ", run.requestPath},
                            answered.view());
}

}  // namespace

int runServer(platform::Platform& platform, int argumentCount, const char* const* arguments) {
    if (argumentCount != 2) return exitDone;
    const std::unique_ptr<RunFiles> files(new RunFiles);
    return runServer(platform, argumentCount, arguments, *files);
}

int runServer(platform::Platform& platform, int argumentCount, const char* const* arguments,
              RunFiles& files) {
    if (argumentCount != 2) return exitDone;
    ServerRun run(platform, files, arguments[1]);
    int status = exitDone;
    const bool walked = startUp(run, arguments[0]) && runWithFiles(run);
    if (!walked) {
        status = run.end.exitStatus;
        platform::writeRunEnd(platform, run.end);
        // The reply under way is closed, so the import file never holds half a message.
        if (run.reply.underWay) {
            if (finishReply(run.reply, run.importFile, run.settings.mailInPath.view(), run.end)) {
                ++run.repliesAppended;
            } else {
                platform::writeRunEnd(platform, run.end);
            }
        }
    }
    const bool readWhole = !run.requestFile.failed;
    closeFiles(run);
    settleRequestFile(run, walked && readWhole);
    return status;
}

}  // namespace cbk

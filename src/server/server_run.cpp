#include "server/server_run.h"

#include <memory>

#include "common/ascii.h"
#include "common/run_end.h"
#include "common/string_helpers.h"
#include "platform/console.h"
#include "platform/text_file.h"
#include "server/message_header.h"
#include "server/reply_writer.h"
#include "settings/host_config.h"
#include "settings/settings_file.h"
#include "settings/user_record.h"

namespace cbk {

namespace {

// A request line is read in pieces of at most 79 characters.
constexpr std::size_t requestPieceSize = 80;
// A body line's tokens join the list only while the list stays below this length.
constexpr std::size_t callListBudget = 80;

enum ExitStatus { exitDone = 0, exitCannotOpen = 1 };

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
};

// One line of the request file as the walk sees it.
struct RequestLine {
    char raw[requestPieceSize];
    ScanText text;
    bool startsWithNul = false;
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
    return true;
}

bool isEndOfMessage(const ScanText& line) {
    constexpr std::string_view endMark = "/EX";
    if (line.length < endMark.size()) return false;
    for (std::size_t i = 0; i < endMark.size(); ++i) {
        if (toAsciiUpper(line.text[i]) != endMark[i]) return false;
    }
    return true;
}

// The user record chosen by the sender of the request file's first message.
std::int32_t askingUserRecord(ServerRun& run, const char* requestPath) {
    platform::TextFile request;
    if (!openTextFileAsGiven(request, run.platform, requestPath)) {
        return findUserRecordNumber(run.platform, run.settings, {});
    }
    char raw[requestPieceSize];
    const std::size_t count = readPiece(request, raw, sizeof raw);
    if (count == 0) reportFailedRead(request, {"cannot read the request file ", requestPath});
    closeTextFile(request);
    TextBuffer<80> sender;
    if (count == 0 || !parseHeader(std::string_view(raw, count), HeaderPlace::first, sender)) {
        sender.clear();
    }
    return findUserRecordNumber(run.platform, run.settings, sender.view());
}

void startUp(ServerRun& run, const char* programPath, const char* requestPath) {
    loadSettings(run.platform, run.settings, programPath);
    loadHostConfig(run.platform, run.settings);
    loadUserRecord(run.platform, run.settings, askingUserRecord(run, requestPath), run.user);
    openTextsFile(run.platform, run.settings, run.user, run.texts);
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

void handleBodyLine(MessageState& message, MessageAddress& address, ScanText& line) {
    if (isRLine(line.view())) {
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

// Walks the request file message by message until it ends or a line breaks the form.
void walkRequests(ServerRun& run, ReplyContext& replies) {
    RequestLine line;
    MessageAddress address;
    if (!readRequestLine(run, line)) return;
    if (!parseHeader(line.text.view(), HeaderPlace::first, address.sender)) return;
    MessageState message;
    for (;;) {
        if (!readRequestLine(run, line)) return;
        handleTitle(message, address, line.text);
        for (;;) {
            if (!readRequestLine(run, line)) {
                writeReply(replies, address, message.callList);
                return;
            }
            if (line.startsWithNul) return;
            if (isEndOfMessage(line.text)) break;
            if (line.text.text[0] == '\n') continue;
            handleBodyLine(message, address, line.text);
        }
        writeReply(replies, address, message.callList);
        if (!readRequestLine(run, line)) return;
        if (!parseHeader(line.text.view(), HeaderPlace::later, address.sender)) return;
    }
}

void closeFiles(ServerRun& run) {
    closeTextFile(run.requestFile);
    closeAppendFile(run.importFile);
    closeTextFile(run.texts.file);
    closeCallbookFiles(run.files.callbook);
    closeWhitePagesFiles(run.files.whitePages);
}

int runWithFiles(ServerRun& run, const char* requestPath) {
    const std::string_view importPath = run.settings.mailInPath.view();
    if (!fitsPathLimit(run.settings.mailInPath)) {
        platform::reportFailure(run.platform, {"cannot open the import file ", importPath},
                                platform::pathTooLongReason);
        return exitCannotOpen;
    }
    if (!openAppendFile(run.importFile, run.platform, importPath)) {
        platform::reportFailure(run.platform, {"cannot open the import file ", importPath},
                                platform::systemReason(run.platform));
        return exitCannotOpen;
    }
    if (!openTextFileAsGiven(run.requestFile, run.platform, requestPath)) {
        platform::reportFailure(run.platform, {"cannot open the request file ", requestPath},
                                platform::systemReason(run.platform));
        return exitCannotOpen;
    }
    ReplyContext replies{{run.platform, run.settings, run.texts, run.files.callbook},
                         {run.platform, run.settings, run.texts, run.files.whitePages},
                         run.importFile,
                         run.reply};
    walkRequests(run, replies);
    return exitDone;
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
    try {
        startUp(run, arguments[0], arguments[1]);
        status = runWithFiles(run, arguments[1]);
    } catch (const RunEnd& end) {
        status = end.exitStatus;
        // The reply under way is closed, so the import file never holds half a message.
        if (run.reply.underWay)
            finishReply(platform, run.reply, run.importFile, run.settings.mailInPath.view());
    }
    closeFiles(run);
    return status;
}

}  // namespace cbk

#include "server/server_run.h"

#include <charconv>
#include <cstring>
#include <memory>

#include "common/run_end.h"
#include "common/string_helpers.h"
#include "platform/console.h"
#include "platform/path_resolution.h"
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
    bool holdsNul = false;
    bool beginsLine = false;
    bool endsLine = false;
};

// What a header line makes of its message: none ends the walk (the line breaks the form); a
// refused message is passed over to its end without a reply, and the walk goes on.
enum class HeaderKind { none, answered, refused };

struct HeaderRead {
    HeaderKind kind = HeaderKind::none;
    // Why a refused message gets no reply.
    std::string_view refusal;
    // The data ended in the rest of the header line.
    bool dataEnded = false;
};

constexpr std::string_view senderCharactersRefusal =
    "its sender holds more than letters, digits and \"-\"";
constexpr std::string_view cutSenderRefusal =
    "its sender is not whole in the first 79 characters of its header";
constexpr std::string_view zeroByteRefusal = "its header holds a zero byte";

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
    // The request file's first header, read at start-up for the asking user, and its sender.
    RequestLine firstLine;
    HeaderRead firstHeader;
    TextBuffer<80> firstSender;
    // Whether the next piece read begins a line of the file.
    bool atLineStart = true;
    // The request file could not be opened: `end` says so once the import file is open,
    // unless the start-up ends the run first.
    bool requestUnopened = false;
    // The messages of the request file answered so far, each by a reply in the import file.
    int repliesAppended = 0;
    // The messages walked so far, answered or passed over.
    int messagesWalked = 0;
    // The walk met a message past the most a run answers.
    bool tooManyMessages = false;
    // The request file is the import file: it is not walked, and it stays.
    bool requestIsImportFile = false;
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
    line.holdsNul = std::memchr(line.raw, '\0', count) != nullptr;
    line.text.assign(std::string_view(line.raw, count));
    line.beginsLine = run.atLineStart;
    line.endsLine = line.raw[count - 1] == '\n';
    run.atLineStart = line.endsLine;
    return true;
}

// The rest of a line longer than a piece, passed over.
struct LineRest {
    bool read = true;  // false when the data ended first
    // The line ended right after its first piece: the piece holds it whole.
    bool endedAtPiece = false;
    bool heldNul = false;
};

LineRest passRestOfLine(ServerRun& run, const RequestLine& line) {
    LineRest rest;
    RequestLine piece;
    for (bool ended = line.endsLine, first = true; !ended; ended = piece.endsLine, first = false) {
        if (!readRequestLine(run, piece)) {
            rest.read = false;
            return rest;
        }
        if (first && piece.raw[0] == '\n') rest.endedAtPiece = true;
        rest.heldNul = rest.heldNul || piece.holdsNul;
    }
    return rest;
}

// Reads the header line that `line` begins, and passes over the rest of a long one: the title
// is the next line. Only a sender that the header holds whole, and that cannot choose where
// the reply goes, is answered.
HeaderRead readHeader(ServerRun& run, const RequestLine& line, HeaderPlace place,
                      TextBuffer<80>& sender) {
    HeaderRead header;
    if (!parseHeader(line.text.view(), place, sender)) return header;
    const LineRest rest = passRestOfLine(run, line);
    header.dataEnded = !rest.read;
    header.kind = HeaderKind::refused;
    if (line.holdsNul || rest.heldNul) {
        header.refusal = zeroByteRefusal;
    } else if (!line.endsLine && !rest.endedAtPiece && !holdsWholeSender(line.text.view())) {
        header.refusal = cutSenderRefusal;
    } else if (!isAnswerableSender(sender.view())) {
        header.refusal = senderCharactersRefusal;
    } else {
        header.kind = HeaderKind::answered;
    }
    return header;
}

// A message whose sender cannot be answered is passed over, and one line says so.
void reportRefusedSender(ServerRun& run, std::string_view refusal) {
    platform::reportFailure(
        run.platform, {"cannot answer a message of the request file ", run.requestPath}, refusal);
}

// Opens the request file, once for the run, and reads its first header: its sender is the
// asking user, and the walk begins with it. A file that cannot be opened ends the run only
// once the import file is open, as the import file's own failure comes first.
void openRequest(ServerRun& run) {
    if (!openTextFileAsGiven(run.requestFile, run.platform, run.requestPath.data())) {
        run.requestUnopened = true;
        diagnosticEnd(run.end, {"cannot open the request file ", run.requestPath},
                      platform::systemReason(run.platform), exitCannotOpen);
        return;
    }
    if (readRequestLine(run, run.firstLine)) {
        run.firstHeader = readHeader(run, run.firstLine, HeaderPlace::first, run.firstSender);
    }
    // A refused first sender leaves the asking user unknown.
    if (run.firstHeader.kind != HeaderKind::answered) run.firstSender.clear();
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

// How the lines after a header end: at the message's "/EX" line (which `line` then holds), at
// the data's end (a last message without "/EX"), or without a message to answer (no title,
// or a line that begins with a zero byte).
enum class MessageEnd { endLine, dataEnd, broken };

MessageEnd walkMessage(ServerRun& run, RequestLine& line, MessageState& message,
                       MessageAddress& address) {
    if (!readRequestLine(run, line)) return MessageEnd::broken;
    handleTitle(message, address, line.text);
    // The rest of a long title is walked as body lines.
    for (;;) {
        if (!readRequestLine(run, line)) return MessageEnd::dataEnd;
        if (line.startsWithNul) return MessageEnd::broken;
        if (line.beginsLine && beginsWithEndOfMessage(line.text.view())) return MessageEnd::endLine;
        if (line.text.text[0] == '\n') continue;
        handleBodyLine(message, address, line.text, line.beginsLine);
    }
}

bool appendReply(ServerRun& run, ReplyContext& replies, const MessageAddress& address,
                 MessageState& message) {
    if (!writeReply(replies, address, message.callList)) return false;
    ++run.repliesAppended;
    return true;
}

// Walks the request file message by message, from its first header read at start-up, until it
// ends, a line breaks the form or it holds more messages than a run answers. A message whose
// sender is refused is walked all the same, without a reply. False when the run ends early,
// with `run.end` filled.
bool walkRequests(ServerRun& run, ReplyContext& replies) {
    RequestLine line;
    MessageAddress address;
    address.sender.assign(run.firstSender.view());
    HeaderRead header = run.firstHeader;
    for (;;) {
        if (header.kind == HeaderKind::none) return true;
        if (run.messagesWalked == mostMessagesPerRequest) {
            run.tooManyMessages = true;
            return true;
        }
        if (header.kind == HeaderKind::refused) reportRefusedSender(run, header.refusal);
        if (header.dataEnded) return true;
        MessageState message;
        const MessageEnd end = walkMessage(run, line, message, address);
        if (end == MessageEnd::broken) return true;
        ++run.messagesWalked;
        if (header.kind == HeaderKind::answered && !appendReply(run, replies, address, message)) {
            return false;
        }
        if (end == MessageEnd::dataEnd) return true;
        // So is the rest of a long "/EX" line passed over: the next line is the next header.
        if (!passRestOfLine(run, line).read) return true;
        if (!readRequestLine(run, line)) return true;
        header = readHeader(run, line, HeaderPlace::later, address.sender);
    }
}

void closeFiles(ServerRun& run) {
    closeTextFile(run.requestFile);
    closeAppendFile(run.importFile);
    closeTextFile(run.texts.file);
    closeCallbookFiles(run.files.callbook);
    closeWhitePagesFiles(run.files.whitePages);
}

// Whether two open descriptors are one file; false when the system cannot tell.
bool sameFile(platform::Platform& platform, int first, int second) {
    platform::FileStatus firstFile;
    platform::FileStatus secondFile;
    return first >= 0 && second >= 0 && platform.statusOf(first, firstFile) &&
           platform.statusOf(second, secondFile) && platform::isSameFile(firstFile, secondFile);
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
    // The walk would read the replies it appends.
    if (sameFile(run.platform, run.requestFile.descriptor, run.importFile.descriptor)) {
        run.requestIsImportFile = true;
        return diagnosticEnd(run.end, {"cannot answer the request file ", run.requestPath},
                             "it is the import file", exitCannotOpen);
    }
    ReplyContext replies{{run.platform, run.settings, run.files.callbook, run.end},
                         {run.platform, run.settings, run.files.whitePages, run.end},
                         run.texts,
                         run.importFile,
                         run.reply};
    return walkRequests(run, replies);
}

// Which of the files the run uses the request file is, as the line that keeps it says; empty
// when it is none of them. Erasing it would take that file away (a request file named by
// mistake, a link or a second name of one). The files open now are known by their
// descriptors, the others by their paths, resolved as their opens resolve them.
std::string_view runFileOfRequest(ServerRun& run) {
    platform::Platform& system = run.platform;
    platform::FileStatus request;
    if (!system.statusOf(run.requestFile.descriptor, request)) return {};
    const auto isRequest = [&](int descriptor, std::string_view path, bool fits) {
        platform::FileStatus status;
        if (descriptor >= 0)
            return system.statusOf(descriptor, status) && platform::isSameFile(status, request);
        platform::SystemPath resolved;
        return fits && platform::resolveExisting(system, path, resolved) &&
               system.statusAt(resolved.c_str(), status) && platform::isSameFile(status, request);
    };
    const auto isRequestAt = [&](const auto& path) {
        return isRequest(-1, path.view(), fitsPathLimit(path));
    };
    const ServerSettings& settings = run.settings;
    if (isRequestAt(settings.settingsPath)) return "it is the settings file";
    if (isRequestAt(settings.hostConfigPath)) return "it is the host configuration";
    if (isRequest(run.importFile.descriptor, settings.mailInPath.view(),
                  fitsPathLimit(settings.mailInPath))) {
        return "it is the import file";
    }
    JoinedPath path;
    formUserFilePath(settings, path);
    if (isRequestAt(path)) return "it is the user file";
    if (isRequest(run.texts.file.descriptor, {}, false)) return "it is the texts file";
    // The other languages' texts files serve the runs of other users.
    const TextsFileLines& textsLines = settings.textsFileLines;
    for (int language = 0; language < textsLines.count; ++language) {
        PathField textsPath;
        textsPath.assign(cleanLine(textsLines.line(language)));
        if (isRequestAt(textsPath)) return "it is a texts file";
    }
    if (isRequestAt(settings.helpFilePath)) return "it is the help file";
    CallbookFiles& callbook = run.files.callbook;
    for (int kind = 0; kind < 4; ++kind) {
        formBookPath(settings, CallbookKind(kind), path);
        if (isRequest(callbook.books[kind].file.descriptor, path.view(), fitsPathLimit(path))) {
            return "it is a callbook";
        }
    }
    formUsIndexPath(settings, path);
    if (isRequest(callbook.usIndex.descriptor, path.view(), fitsPathLimit(path))) {
        return "it is the US callbook's index";
    }
    JoinedPath wpDir;
    formWpDir(wpDir, settings);
    formWpIndexPath(wpDir, path);
    if (isRequest(run.files.whitePages.index.descriptor, path.view(), fitsPathLimit(path))) {
        return "it is the White Pages index";
    }
    formWpRecordsPath(wpDir, path);
    if (isRequest(run.files.whitePages.records.descriptor, path.view(), fitsPathLimit(path))) {
        return "it is the White Pages record file";
    }
    return {};
}

void appendCount(TextBuffer<80>& text, int count) {
    char digits[16];
    const char* const digitsEnd = std::to_chars(digits, digits + sizeof digits, count).ptr;
    text.append(std::string_view(digits, std::size_t(digitsEnd - digits)));
}

// The BBS leaves the request file to its server: a run that answered all it holds erases it,
// unless it is one of the run's own files (`runFile` names which). A run that ended early
// keeps it for the sysop, saying how much of it was answered, since a second run on it answers
// those messages again.
void settleRequestFile(ServerRun& run, bool answeredAll, std::string_view runFile) {
    if (run.requestUnopened || run.requestIsImportFile) return;
    const char* path = run.requestPath.data();
    if (run.tooManyMessages) {
        TextBuffer<80> reason;
        reason.assign("it holds more than ");
        appendCount(reason, mostMessagesPerRequest);
        reason.append(" messages; ");
        appendCount(reason, run.repliesAppended);
        reason.append(" of them answered");
        platform::reportFailure(run.platform, {"kept the request file ", run.requestPath},
                                reason.view());
        return;
    }
    if (answeredAll && !runFile.empty()) {
        platform::reportFailure(run.platform, {"kept the request file ", run.requestPath}, runFile);
        return;
    }
    if (answeredAll) {
        if (!run.platform.removeFile(path)) {
            platform::reportFailure(run.platform,
                                    {"cannot erase the request file ", run.requestPath},
                                    platform::systemReason(run.platform));
        }
        return;
    }
    if (run.platform.entryKind(path) == platform::EntryKind::missing) return;
    TextBuffer<80> answered;
    appendCount(answered, run.repliesAppended);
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
    const bool answeredAll = walked && !run.requestFile.failed;
    const std::string_view runFile = answeredAll ? runFileOfRequest(run) : std::string_view();
    closeFiles(run);
    settleRequestFile(run, answeredAll, runFile);
    return status;
}

}  // namespace cbk

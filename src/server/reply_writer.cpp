/*
 * Composes one reply in a bounded memory buffer and hands it to the import file in a single
 * append. The envelope lines, title, banner and introduction go in first, then either the help
 * file or one answer per callsign, and then the closing. Answers are formed in a scratch text that
 * is emptied after each transfer. When a look-up ends the run, false travels straight up through
 * the callers and the reply stays marked as under way, so that the run's end can still close it
 * with the answers it holds.
 */
#include "server/reply_writer.h"

#include <charconv>

#include "callbook/lookup.h"
#include "common/string_helpers.h"
#include "platform/console.h"
#include "platform/text_file.h"
#include "server/answer_text.h"
#include "settings/installation_files.h"
#include "settings/text_numbers.h"
#include "whitepages/home_bbs.h"

namespace cbk {

namespace {

constexpr std::string_view banner = "QRZ FBB CBKSRV  Version 1.0\n\n";
// The help file is copied in pieces of at most 79 characters.
constexpr std::size_t helpPieceSize = 80;

// Empties `text` after the copy, so the same scratch text takes the next answer without carrying
// this one over.
void addReplyText(ReplyContext& context, std::string_view before, ReplyText& text) {
    addToReply(context.reply, before);
    addToReply(context.reply, text.view());
    text.clear();
}

}  // namespace

bool answerCallsign(LookupContext& lookup, WhitePagesContext& whitePages, TextsFile& texts,
                    std::string_view callsign, ReplyText& replyText) {
    const CallbookAnswer answer = lookupCallsign(lookup, callsign);
    if (answer.kind == AnswerKind::runEnds) return false;
    // Only a record has dates that need the year, so the clock is not asked for the other answers.
    const int currentYear = answer.kind == AnswerKind::record ? lookup.platform.currentYear() : 0;
    const CallsignText station = appendCallbookAnswer(texts, replyText, answer, currentYear);
    if (answer.kind != AnswerKind::record) return true;
    // Asks with the callsign the answer shows, not the one requested: the two can differ when an
    // alias led to the record.
    const HomeBbsAnswer home = homeBbsLookup(whitePages, station.view());
    if (home.kind == HomeBbsAnswer::Kind::runEnds) return false;
    if (home.kind == HomeBbsAnswer::Kind::known)
        appendHomeBbsLine(texts, replyText, home.homeBbs.view());
    return true;
}

namespace {

bool answerCallsigns(ReplyContext& context, ScanText& callList, ReplyText& replyText) {
    const ServerSettings& settings = context.lookup.settings;
    ScanText token;
    // Callsigns past `maxLookups` get no answer. `nextCallsignToken` takes each token off the
    // front of the list, which is what brings the loop to its end.
    for (int answered = 0; !callList.empty() && answered < settings.maxLookups; ++answered) {
        if (!nextCallsignToken(token, callList)) break;
        // The answer of a look-up that ends the run is not written.
        if (!answerCallsign(context.lookup, context.whitePages, context.texts,
                            trimTrailingBlanks(token.view()), replyText))
            return false;
        addReplyText(context, "\n", replyText);
    }
    return true;
}

// Copies the help file into the reply, or the line that says it cannot be opened. Reading
// stops once the reply can take no more.
void copyHelpFile(ReplyContext& context) {
    const ServerSettings& settings = context.lookup.settings;
    platform::TextFile help;
    if (!openHelpFile(help, context.lookup.platform, settings)) {
        addToReply(context.reply, "Cannot open ");
        addToReply(context.reply, settings.helpFilePath.view());
        addToReply(context.reply, " for reading\n");
        return;
    }
    limitReading(help, helpFileReadLimit);
    char piece[helpPieceSize];
    // A full reply is tested first, so it costs no further read. The piece is added as zero-ended
    // text: what follows a zero byte in it is dropped, but the count still keeps the loop going.
    while (!isReplyFull(context.reply) && readPiece(help, piece, sizeof piece) > 0)
        addToReply(context.reply, piece);
    // The reply keeps what was read before a failed read or the read limit.
    reportFailedRead(help, {"cannot read the help file ", settings.helpFilePath.view()});
    reportStoppedAtLimit(help, {"stopped reading the help file ", settings.helpFilePath.view()});
    closeTextFile(help);
}

// The line tells where the closed message begins and its length: "N bytes at offset M", and
// the header line when it was cut.
void reportClosedMessage(const platform::AppendFile& importFile, std::string_view importPath) {
    const platform::ClosedMessage& closed = importFile.closed;
    TextBuffer<192> place;
    const auto appendNumber = [&place](platform::Offset value) {
        char digits[24];
        const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        place.append(std::string_view(digits, std::size_t(end - digits)));
    };
    if (!closed.startKnown) place.append("more than ");
    appendNumber(closed.length);
    place.append(closed.length == 1 ? " byte " : " bytes ");
    place.append(closed.startKnown ? "at offset " : "before offset ");
    // With an unknown start only the end of the counted bytes is sure: offset 1000 and length 500
    // read "more than 500 bytes before offset 1500".
    appendNumber(closed.startKnown ? closed.offset : closed.offset + closed.length);
    // A header cut in its addressee or route may bring the message to another station: the
    // sysop is shown the line, each byte that is not printable ASCII as "?".
    if (closed.headerCut) {
        place.append("; its header line was cut short: \"");
        for (const char c : closed.cutHeader.view())
            place.append(c >= ' ' && c <= '~' ? c : '?');
        place.append('"');
    }
    platform::reportFailure(*importFile.platform,
                            {"closed an unfinished message in the import file ", importPath},
                            place.view());
}

}  // namespace

void startReply(ReplyMessage& reply) {
    reply.text.clear();
    reply.underWay = true;
}

void addToReply(ReplyMessage& reply, std::string_view piece) {
    // The subtraction is unsigned and relies on the room never being below `closingRoom`. That
    // holds from `startReply` on while text enters only here; `finishReply` uses the reserve, so a
    // new reply must be started before more is added. With 12 characters of room and 5 reserved, a
    // piece is cut to 7.
    const std::size_t room = reply.text.room() - ReplyMessage::closingRoom;
    reply.text.append(piece.substr(0, piece.size() < room ? piece.size() : room));
}

bool isReplyFull(const ReplyMessage& reply) {
    return reply.text.room() <= ReplyMessage::closingRoom;
}

bool finishReply(ReplyMessage& reply, platform::AppendFile& importFile, std::string_view importPath,
                 RunEnd& end) {
    // Cleared before the append, so that the run's end does not try to close and append the same
    // reply again after a failure.
    reply.underWay = false;
    // These two appends go past `addToReply` on purpose: they fill the room it holds back, one
    // newline and the closing.
    if (!reply.text.empty() && reply.text.last() != '\n') reply.text.append('\n');
    reply.text.append(ReplyMessage::closing);
    const bool appended = platform::appendWhole(importFile, reply.text.view());
    // Reported whether or not the append worked, and without changing the result: a lock file left
    // behind does not undo a reply already written.
    if (importFile.lockFileLeft) {
        platform::reportFailure(*importFile.platform,
                                {"cannot remove the lock file ", importFile.lockPath.view()},
                                platform::systemReason(importFile.lockFileError));
    }
    // A failed lock is told apart first because its reason is kept as text, while other failures
    // leave a system error number.
    if (!appended && importFile.lockFailed) {
        return diagnosticEnd(end, {"cannot lock the import file ", importPath},
                             importFile.lockFailure.view());
    }
    if (!appended) {
        return diagnosticEnd(end, {"cannot append the reply to the import file ", importPath},
                             platform::systemReason(importFile.error));
    }
    if (importFile.closed.any) reportClosedMessage(importFile, importPath);
    return true;
}

bool writeReply(ReplyContext& context, const MessageAddress& address, ScanText& callList) {
    const ServerSettings& settings = context.lookup.settings;
    ReplyText replyText;
    // Cleaned before the test for an empty list below, which chooses between the help file and the
    // look-ups.
    callList.assign(cleanLine(callList.view()));

    startReply(context.reply);
    addToReply(context.reply, "#\n");
    // For sender K1ABC, route HB9 and BBS call N0CALL the line becomes "SP K1ABC @ HB9 < N0CALL";
    // without a route the "@" part is left out.
    addToReply(context.reply, "SP ");
    addToReply(context.reply, address.sender.view());
    addToReply(context.reply, " ");
    if (!address.route.empty()) {
        addToReply(context.reply, "@ ");
        addToReply(context.reply, address.route.view());
        addToReply(context.reply, " ");
    }
    addToReply(context.reply, "< ");
    addToReply(context.reply, settings.bbsCall.view());
    addToReply(context.reply, "\n");

    appendText(context.texts, replyText, replyTitleText);
    addReplyText(context, "", replyText);
    addToReply(context.reply, "\n");
    addToReply(context.reply, banner);
    appendTextBlock(context.texts, replyText, introductionBlock);
    addReplyText(context, "\n", replyText);

    if (callList.empty()) {
        copyHelpFile(context);
    } else if (!answerCallsigns(context, callList, replyText)) {
        return false;
    }
    return finishReply(context.reply, context.importFile, settings.mailInPath.view(),
                       context.lookup.runEnd);
}

}  // namespace cbk

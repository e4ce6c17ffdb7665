#include "server/reply_writer.h"

#include "callbook/lookup.h"
#include "common/run_end.h"
#include "common/string_helpers.h"
#include "platform/console.h"
#include "platform/text_file.h"
#include "settings/text_numbers.h"
#include "whitepages/home_bbs.h"

namespace cbk {

namespace {

constexpr std::string_view banner = "QRZ FBB CBKSRV  Version 1.0\n\n";
// The help file is copied in pieces of at most 79 characters.
constexpr std::size_t helpPieceSize = 80;

void addReplyText(ReplyContext& context, std::string_view before, ReplyText& text) {
    addToReply(context.reply, before);
    addToReply(context.reply, text.view());
    text.clear();
}

void answerCallsigns(ReplyContext& context, ScanText& callList, ReplyText& replyText) {
    const ServerSettings& settings = context.lookup.settings;
    ScanText token;
    for (int answered = 0; !callList.empty() && answered < settings.maxLookups; ++answered) {
        if (!nextCallsignToken(token, callList)) break;
        CallsignText callsign;
        callsign.assign(trimTrailingBlanks(token.view()));
        // A found record ends with the station's home BBS, when the White Pages know it.
        FoundRecord record = lookupCallsign(context.lookup, replyText, callsign);
        if (record.found) homeBbsLookup(context.whitePages, replyText, record.callsign);
        addReplyText(context, "\n", replyText);
    }
}

}  // namespace

void startReply(ReplyMessage& reply) {
    reply.text.clear();
    reply.underWay = true;
}

void addToReply(ReplyMessage& reply, std::string_view piece) {
    const std::size_t room = reply.text.room() - ReplyMessage::closingRoom;
    reply.text.append(piece.substr(0, piece.size() < room ? piece.size() : room));
}

bool finishReply(platform::Platform& platform, ReplyMessage& reply,
                 platform::AppendFile& importFile, std::string_view importPath) {
    reply.underWay = false;
    if (!reply.text.empty() && reply.text.last() != '\n') reply.text.append('\n');
    reply.text.append(ReplyMessage::closing);
    if (platform::appendWhole(importFile, reply.text.view())) return true;
    platform::reportFailure(platform, {"cannot append the reply to the import file ", importPath},
                            platform::systemReason(platform));
    return false;
}

void writeReply(ReplyContext& context, const MessageAddress& address, ScanText& callList) {
    const ServerSettings& settings = context.lookup.settings;
    ReplyText replyText;
    callList.assign(cleanLine(callList.view()));

    startReply(context.reply);
    addToReply(context.reply, "#\n");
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

    appendText(context.lookup.texts, replyText, replyTitleText);
    addReplyText(context, "", replyText);
    addToReply(context.reply, "\n");
    addToReply(context.reply, banner);
    appendTextBlock(context.lookup.texts, replyText, introductionBlock);
    addReplyText(context, "\n", replyText);

    if (callList.empty()) {
        copyHelpFile(context);
    } else {
        answerCallsigns(context, callList, replyText);
    }
    if (!finishReply(context.lookup.platform, context.reply, context.importFile,
                     settings.mailInPath.view())) {
        throw RunEnd{};
    }
}

void copyHelpFile(ReplyContext& context) {
    const ServerSettings& settings = context.lookup.settings;
    platform::TextFile help;
    if (!fitsPathLimit(settings.helpFilePath) ||
        !openTextFile(help, context.lookup.platform, settings.helpFilePath.view())) {
        addToReply(context.reply, "Cannot open ");
        addToReply(context.reply, settings.helpFilePath.view());
        addToReply(context.reply, " for reading\n");
        return;
    }
    char piece[helpPieceSize];
    while (readPiece(help, piece, sizeof piece) > 0)
        addToReply(context.reply, piece);
    // The reply keeps what was read before a failed read.
    reportFailedRead(help, {"cannot read the help file ", settings.helpFilePath.view()});
    closeTextFile(help);
}

}  // namespace cbk

#pragma once

#include <string_view>

#include "callbook/lookup_context.h"
#include "common/reply_text.h"
#include "common/run_end.h"
#include "platform/append_file.h"
#include "server/message_header.h"
#include "server/request_scanning.h"
#include "settings/texts_file.h"
#include "whitepages/wp_files.h"

// The reply message: built in memory, answered callsign by callsign, appended once.

namespace cbk {

/// One reply message, built whole in memory before its one write to the import file. Room is
/// kept for closing it, so that the import file never holds a message without "/EX": text past
/// the bound is cut off, and the closing still follows.
struct ReplyMessage {
    static constexpr std::string_view closing = "/EX\n";
    // A newline may have to come before the closing.
    static constexpr std::size_t closingRoom = 1 + closing.size();

    TextBuffer<platform::AppendFile::maxText + 1> text;
    bool underWay = false;
};

void startReply(ReplyMessage& reply);
/// Appends `piece` as far as the bound allows.
void addToReply(ReplyMessage& reply, std::string_view piece);
/// True when the bound allows nothing more.
bool isReplyFull(const ReplyMessage& reply);
/// Ends the message with "/EX" on a line of its own and appends it to the import file at
/// `importPath` in one write. An unfinished message that the append closed first is named on
/// standard error. False when the append failed, with `end` filled: the line that names the
/// import file, with the system's reason for the call that failed.
bool finishReply(ReplyMessage& reply, platform::AppendFile& importFile, std::string_view importPath,
                 RunEnd& end);

/// A help file is a page or two. A reply copies it until the reply is full, and reads no more
/// of it than this, so that a file that never fills a reply (zero bytes, carriage returns) nor
/// ends (a device, say) ends there; the data is taken as ended.
constexpr platform::Offset helpFileReadLimit = platform::Offset(1) << 20;

/// What a reply is made from: the callbook's and the White Pages' needs, the texts file, the
/// import file and the message being built.
struct ReplyContext {
    LookupContext lookup;
    WhitePagesContext whitePages;
    TextsFile& texts;
    platform::AppendFile& importFile;
    ReplyMessage& reply;
};

/// One callsign's answer in `replyText`, as a reply holds it: its callbook answer and, after a
/// record, the station's home BBS when the White Pages know it. False when a look-up ends the
/// run (the contexts' `runEnd` filled): `replyText` then holds what was written before, which
/// no reply takes.
[[nodiscard]] bool answerCallsign(LookupContext& lookup, WhitePagesContext& whitePages,
                                  TextsFile& texts, std::string_view callsign,
                                  ReplyText& replyText);

/// Composes the reply to one request message, addressed to `address`, answering the callsigns
/// of `callList` (taken apart) or sending the help file when it is empty (a failed read of it,
/// or a help file longer than a reply reads, is told on standard error), and appends it to the
/// import file. False when a look-up or the append failed, with the look-ups' `runEnd`
/// filled; the reply under way then stays open, for the run's end to close.
[[nodiscard]] bool writeReply(ReplyContext& context, const MessageAddress& address,
                              ScanText& callList);

}  // namespace cbk

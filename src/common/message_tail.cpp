#include "common/message_tail.h"

#include "common/string_helpers.h"

namespace cbk {

namespace {

// A line end and the end of message, as the server writes them, with the line for a message
// cut before its body between them; a closing is a part of one of them: from its CR, its LF
// or what follows, up to the end of its first line end or to its own end.
constexpr std::string_view lineEndAndEndOfMessage = "\r\n/EX\r\n";
constexpr std::string_view lineEndCutLineAndEndOfMessage = "\r\n(reply cut short)\r\n/EX\r\n";
static_assert(lineEndCutLineAndEndOfMessage.substr(2, cutReplyLine.size()) == cutReplyLine);
static_assert(lineEndCutLineAndEndOfMessage.size() == longestClosing);
constexpr std::size_t lineEndSize = 2;

}  // namespace

void MessageTailScan::lineStartsHere() {
    // The text's final LF has no line after it.
    if (lineLength_ == 0) return;
    const std::string_view start(following_, followingCount_);
    const bool endsMessage = beginsWithEndOfMessage(start);
    if (!sawLineEnd_) {
        // The first line met from the end is the last, and it has no line end.
        lastLineEndsMessage_ = endsMessage;
    } else if (endsMessage) {
        found_ = true;
        foundLines_ = afterLineEnd_;
        return;
    }
    ++lines_.count;
    if (lineHasText_ && start.front() != '#') {
        lines_.text = true;
        lines_.headerFromEnd = lines_.count;
        lines_.headerLength = lineLength_;
    }
}

bool MessageTailScan::takeBefore(std::string_view piece) {
    if (found_) return false;
    for (std::size_t i = piece.size(); i-- > 0;) {
        const char c = piece[i];
        if (taken_ == 0) lastByte_ = c;
        ++taken_;
        if (c == '\n') {
            lineStartsHere();
            if (found_) return false;
            sawLineEnd_ = true;
            afterLineEnd_ = lines_;
            afterLineEnd_.length = taken_ - 1;
            lineLength_ = 1;
            lineHasText_ = false;
        } else {
            ++lineLength_;
            lineHasText_ = lineHasText_ || c != '\r';
        }
        following_[2] = following_[1];
        following_[1] = following_[0];
        following_[0] = c;
        if (followingCount_ < 3) ++followingCount_;
    }
    return true;
}

LastMessage MessageTailScan::lastMessage(bool atTextStart) const {
    MessageTailScan scan = *this;
    if (!scan.found_ && atTextStart) {
        scan.lineStartsHere();
    } else if (!scan.found_) {
        // A line whose start was not reached: what it holds is not known, so any byte in it
        // other than CR counts.
        scan.lines_.text = scan.lines_.text || scan.lineHasText_;
    }
    Lines lines = scan.lines_;
    lines.length = taken_;
    if (scan.found_) lines = scan.foundLines_;
    LastMessage last;
    last.length = lines.length;
    last.startKnown = scan.found_ || atTextStart;
    const bool endsWithLineEnd = taken_ == 0 || lastByte_ == '\n';
    last.unfinished = lines.text || !endsWithLineEnd;
    if (!last.unfinished) return last;
    // Where the start is known, the message's first lines are: a header and a title.
    const bool headerKnown = last.startKnown && lines.text;
    last.headerCut = headerKnown && lines.headerFromEnd == 1 && !endsWithLineEnd;
    if (last.headerCut) last.headerLength = lines.headerLength;
    const bool beforeBody = headerKnown && lines.headerFromEnd <= 2;
    const std::string_view closings =
        beforeBody ? lineEndCutLineAndEndOfMessage : lineEndAndEndOfMessage;
    const std::size_t from = endsWithLineEnd ? lineEndSize : lastByte_ == '\r' ? 1 : 0;
    const bool endsMessage = !lines.text || (!endsWithLineEnd && scan.lastLineEndsMessage_);
    const std::size_t to = endsMessage ? lineEndSize : closings.size();
    last.closing = closings.substr(from, to - from);
    return last;
}

}  // namespace cbk

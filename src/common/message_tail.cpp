#include "common/message_tail.h"

#include "common/string_helpers.h"

namespace cbk {

namespace {

// A line end and the end of message, as the server writes them; the closing is a part of it:
// from its CR, its LF or its "/EX", up to the end of its first line end or to its own end.
constexpr std::string_view lineEndAndEndOfMessage = "\r\n/EX\r\n";
constexpr std::size_t lineEndSize = 2;

}  // namespace

void MessageTailScan::lineStartsHere() {
    const bool endsMessage = beginsWithEndOfMessage({following_, followingCount_});
    if (!sawLineEnd_) {
        // The first line met from the end is the last, and it has no line end.
        lastLineEndsMessage_ = endsMessage;
        return;
    }
    if (!endsMessage) return;
    found_ = true;
    foundLength_ = afterLineEnd_;
    foundText_ = textAfterLineEnd_;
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
            afterLineEnd_ = taken_ - 1;
            textAfterLineEnd_ = text_;
        } else if (c != '\r') {
            text_ = true;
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
    if (!scan.found_ && atTextStart) scan.lineStartsHere();
    LastMessage last;
    const bool text = scan.found_ ? scan.foundText_ : scan.text_;
    last.length = scan.found_ ? scan.foundLength_ : scan.taken_;
    last.startKnown = scan.found_ || atTextStart;
    const bool endsWithLineEnd = taken_ == 0 || lastByte_ == '\n';
    last.unfinished = text || !endsWithLineEnd;
    if (!last.unfinished) return last;
    const std::size_t from = endsWithLineEnd ? lineEndSize : lastByte_ == '\r' ? 1 : 0;
    const bool endsMessage = !text || (!endsWithLineEnd && scan.lastLineEndsMessage_);
    const std::size_t to = endsMessage ? lineEndSize : lineEndAndEndOfMessage.size();
    last.closing = lineEndAndEndOfMessage.substr(from, to - from);
    return last;
}

}  // namespace cbk

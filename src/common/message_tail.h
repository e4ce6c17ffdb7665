#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The end of a text in the BBS's message form: whether its last message is finished, so that
// what is appended next begins a message of its own.

namespace cbk {

/// The last message of a text: what follows its last end-of-message line (and that line's
/// line end), or the whole text when it has none.
struct LastMessage {
    /// It holds more than line ends, or its last line lacks one: a write cut short left it.
    bool unfinished = false;
    /// Its bytes, from its start to the text's end; when its start was not reached, the bytes
    /// taken.
    std::uint64_t length = 0;
    bool startKnown = true;
    /// What ends it: the line end its last line lacks (LF after a lone CR, CR LF otherwise),
    /// then "/EX" and CR LF, unless its last line is an end of message already or it holds
    /// nothing but line ends. Empty when it is finished.
    std::string_view closing;
};

/// Reads a text's end backwards, piece by piece, until its last message's start is found. A
/// message ends with a line that begins with "/EX" in any case (beginsWithEndOfMessage), as
/// the request file's messages are read. Lines end with LF (CR LF as the server writes them);
/// a line begins at the text's start or after an LF.
class MessageTailScan {
  public:
    /// Takes `piece`, the bytes just before those taken so far. False once the last message's
    /// start is found: nothing before it matters.
    bool takeBefore(std::string_view piece);

    /// The last message, as far as the bytes taken tell; `atTextStart` when they begin the
    /// text, so that its first line is a line too.
    LastMessage lastMessage(bool atTextStart) const;

  private:
    // The line that begins just after the bytes taken next: is it an end of message?
    void lineStartsHere();

    std::uint64_t taken_ = 0;
    char lastByte_ = '\0';
    // The first bytes of what has been taken, enough to see "/EX".
    char following_[3] = {};
    std::size_t followingCount_ = 0;
    bool text_ = false;  // a byte other than CR and LF has been taken
    // The nearest LF taken: how many bytes follow it, and whether any of them is text.
    bool sawLineEnd_ = false;
    std::uint64_t afterLineEnd_ = 0;
    bool textAfterLineEnd_ = false;
    // The text's last line when it lacks its line end.
    bool lastLineEndsMessage_ = false;
    bool found_ = false;
    std::uint64_t foundLength_ = 0;
    bool foundText_ = false;
};

}  // namespace cbk

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The end of a text in the BBS's message form: whether its last message is finished, so that
// what is appended next begins a message of its own.

namespace cbk {

/// The line a closing adds to a message that was cut before its body began: its title when
/// the message ends in its header, its one body line when it ends in its title. Without it the
/// closing "/EX" would be taken for the title, and the next message for the body.
inline constexpr std::string_view cutReplyLine = "(reply cut short)";

/// The longest closing: a line end, cutReplyLine and its line end, "/EX" and its line end.
inline constexpr std::size_t longestClosing = 2 + cutReplyLine.size() + 2 + 5;

/// The last message of a text: what follows its last end-of-message line (and that line's
/// line end), or the whole text when it has none.
struct LastMessage {
    /// It holds a line that is neither empty nor a "#" line, or its last line lacks a line end:
    /// a write cut short left it.
    bool unfinished = false;
    /// Its bytes, from its start to the text's end; when its start was not reached, the bytes
    /// taken.
    std::uint64_t length = 0;
    bool startKnown = true;
    /// Its header (its first line that is neither empty nor a "#" line) is its last line and
    /// lacks its line end; `headerLength` is that line's length, up to the text's end.
    bool headerCut = false;
    std::uint64_t headerLength = 0;
    /// What ends it: the line end its last line lacks (LF after a lone CR, CR LF otherwise),
    /// then, when the message ends in its header or its title, cutReplyLine and CR LF, then
    /// "/EX" and CR LF; unless its last line is an end of message already or it holds nothing
    /// but empty and "#" lines, when the line end is all. Empty when it is finished.
    std::string_view closing;
};

/// Reads a text's end backwards, piece by piece, until its last message's start is found. A
/// message ends with a line that begins with "/EX" in any case (beginsWithEndOfMessage), as
/// the request file's messages are read. Lines end with LF (CR LF as the server writes them);
/// a line begins at the text's start or after an LF. Before its header a message may hold
/// "#" lines and empty ones, which a reader of the form passes over.
class MessageTailScan {
  public:
    /// Takes `piece`, the bytes just before those taken so far. False once the last message's
    /// start is found: nothing before it matters.
    bool takeBefore(std::string_view piece);

    /// The last message, as far as the bytes taken tell; `atTextStart` when they begin the
    /// text, so that its first line is a line too.
    LastMessage lastMessage(bool atTextStart) const;

  private:
    // What the lines taken so far hold, from some point to the text's end.
    struct Lines {
        std::uint64_t length = 0;
        bool text = false;  // a line that is neither empty nor a "#" line
        std::uint64_t count = 0;
        // The line nearest the point that is neither empty nor a "#" line: its place counted
        // from the text's end (1 for the last line; 0 when there is none) and its length.
        std::uint64_t headerFromEnd = 0;
        std::uint64_t headerLength = 0;
    };

    // The line that begins just after the bytes taken next is whole: is it an end of message,
    // and what does it hold?
    void lineStartsHere();

    std::uint64_t taken_ = 0;
    char lastByte_ = '\0';
    // The first bytes of what has been taken, enough to see "/EX" or "#".
    char following_[3] = {};
    std::size_t followingCount_ = 0;
    // The line being taken: its bytes so far (its line end included) and whether one of them
    // is other than CR.
    std::uint64_t lineLength_ = 0;
    bool lineHasText_ = false;
    Lines lines_;
    // The nearest LF taken: the lines after it.
    bool sawLineEnd_ = false;
    Lines afterLineEnd_;
    // The text's last line when it lacks its line end.
    bool lastLineEndsMessage_ = false;
    bool found_ = false;
    Lines foundLines_;
};

}  // namespace cbk

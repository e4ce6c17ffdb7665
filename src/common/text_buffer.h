#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// Bounded zero-terminated texts in fixed fields, and reading such fields.

namespace cbk {

/// A zero-terminated text in a fixed field of `Size` bytes, the terminator included, so it
/// holds at most `Size - 1` characters. Every change is bounded: what does not fit is cut off
/// and `cut` records that it happened. The text never holds a zero byte of its own.
template <std::size_t Size>
struct TextBuffer {
    static_assert(Size >= 1);
    static constexpr std::size_t capacity = Size - 1;

    // Only the text and its terminator are written: a large buffer costs nothing until used.
    TextBuffer() { text[0] = '\0'; }

    char text[Size];
    std::size_t length = 0;
    bool cut = false;

    std::string_view view() const { return {text, length}; }
    const char* c_str() const { return text; }
    bool empty() const { return length == 0; }
    std::size_t room() const { return capacity - length; }
    char last() const { return length == 0 ? '\0' : text[length - 1]; }

    void clear() {
        length = 0;
        text[0] = '\0';
        cut = false;
    }

    /// Appends `piece` up to its first zero byte, as far as it fits.
    void append(std::string_view piece) {
        const std::size_t wanted = lengthBeforeZero(piece);
        const std::size_t taken = wanted < room() ? wanted : room();
        if (taken < wanted) cut = true;
        // memmove: the piece may be a view into this very buffer.
        std::memmove(text + length, piece.data(), taken);
        length += taken;
        text[length] = '\0';
    }

    void append(char c) {
        if (c == '\0') return;
        if (length == capacity) {
            cut = true;
            return;
        }
        text[length++] = c;
        text[length] = '\0';
    }

    /// Replaces the text by `piece`, which may be a view into this buffer.
    void assign(std::string_view piece) {
        const std::size_t wanted = lengthBeforeZero(piece);
        const std::size_t taken = wanted < capacity ? wanted : capacity;
        std::memmove(text, piece.data(), taken);
        length = taken;
        text[length] = '\0';
        cut = taken < wanted;
    }

    /// The characters of `piece` before its first zero byte.
    static std::size_t lengthBeforeZero(std::string_view piece) {
        const std::size_t zero = piece.find('\0');
        return zero == std::string_view::npos ? piece.size() : zero;
    }

    /// Keeps the first `count` characters.
    void keep(std::size_t count) {
        if (count < length) {
            length = count;
            text[length] = '\0';
        }
    }
};

/// The text of a zero-terminated byte string that lies in a field of `size` bytes and may
/// lack its terminator: it then ends at the field's end.
inline std::string_view boundedText(const char* field, std::size_t size) {
    const void* end = std::memchr(field, '\0', size);
    return {field, end ? std::size_t(static_cast<const char*>(end) - field) : size};
}

}  // namespace cbk

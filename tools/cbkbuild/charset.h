#pragma once

// The characters written into a book. Licence data comes as UTF-8; packet terminals mostly
// show plain ASCII, some Latin-1 or the PC's code page 437.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/ascii.h"

namespace cbkbuild {

enum class Charset { ascii, utf8, latin1, cp437 };

/// The charset of `--charset NAME`: "ascii", "utf-8", "latin1" or "cp437", in any case;
/// nothing for another name.
std::optional<Charset> charsetNamed(std::string_view name);

/// The name `--charset` gives `charset` by: "ascii", "utf-8", "latin1" or "cp437".
std::string_view charsetName(Charset charset);

/// The help line of `--charset`, shared by the commands that take it.
extern const char* const charsetHelp;

/// `text` as well-formed UTF-8: each byte that is not part of a well-formed sequence (a stray
/// continuation byte, a cut-off sequence, an overlong form, a surrogate, a code point past
/// U+10FFFF) taken as the Latin-1 character it is.
std::string validUtf8(std::string_view text);
/// Whether `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

/// The bytes of the control character that `text`, written in `charset`, begins with, or 0
/// when it begins with none. The server's control characters, bytes 0 to 31 and 127, are so
/// in every charset. So are the C1 controls U+0080 to U+009F (0x9B is a terminal's CSI) where
/// the charset has them: in Latin-1 the bytes 0x80 to 0x9F, in UTF-8 the pairs C2 80 to C2 9F.
/// Code page 437 has letters there (0x81 is ü), and ASCII has none; the server, which cannot
/// know a book's charset, keeps to its own rule.
inline std::size_t controlCharacterLength(std::string_view text, Charset charset) {
    if (text.empty()) return 0;
    if (cbk::isControlCharacter(text.front())) return 1;
    const auto byte = static_cast<unsigned char>(text.front());
    const auto isC1 = [](unsigned char b) { return b >= 0x80 && b <= 0x9f; };
    if (charset == Charset::latin1 && isC1(byte)) return 1;
    if (charset == Charset::utf8 && byte == 0xc2 && text.size() > 1 &&
        isC1(static_cast<unsigned char>(text[1])))
        return 2;
    return 0;
}

/// Converts UTF-8 text to one charset through the C library's iconv, transliterating what
/// the charset lacks (é becomes e in ASCII, € EUR) in a UTF-8 locale of its own, so that the
/// result does not hang on the user's environment. A byte that is not part of valid UTF-8 is
/// taken as a Latin-1 character; a character without any likeness in the charset becomes "?".
class TextConverter {
  public:
    explicit TextConverter(Charset charset);
    ~TextConverter();
    TextConverter(const TextConverter&) = delete;
    TextConverter& operator=(const TextConverter&) = delete;

    std::string convert(std::string_view text);
    Charset charset() const { return charset_; }

  private:
    void convertInto(std::string& out, std::string_view text);

    Charset charset_;
    void* converter_;  // iconv_t
    void* locale_;     // locale_t, or null when no UTF-8 locale is installed
};

}  // namespace cbkbuild

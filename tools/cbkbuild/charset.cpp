/*
 * Turns a charset name into an enum value, and UTF-8 text into the bytes of that charset. One
 * table ties each accepted name to its enum value and to the target given to iconv, and both the
 * name lookup and the converter's constructor read it. A TextConverter keeps one iconv handle and
 * one locale from construction to destruction. Its convert() hands plain ASCII straight back;
 * other text goes through convertInto() while the converter's locale is set for the calling
 * thread.
 */
#include "cbkbuild/charset.h"

#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace cbkbuild {

const char* const charsetHelp =
    "--charset ascii|utf-8|latin1|cp437: the characters written into the book. ascii (the\n"
    "default) folds accented letters to plain ones (Montréal becomes Montreal); utf-8 keeps\n"
    "them as they are; latin1 and cp437 convert them for terminals of those kinds.\n";

namespace {

struct CharsetName {
    std::string_view name;
    Charset charset;
    const char* iconvName;
};

// The first entry is also the target the TextConverter constructor starts from. UTF-8 goes without
// //TRANSLIT because it can hold every character.
constexpr CharsetName charsets[] = {
    {"ascii", Charset::ascii, "ASCII//TRANSLIT"},
    {"utf-8", Charset::utf8, "UTF-8"},
    {"latin1", Charset::latin1, "ISO-8859-1//TRANSLIT"},
    {"cp437", Charset::cp437, "CP437//TRANSLIT"},
};

// Giving std::equal both ends makes it compare lengths too, so "utf" does not match "utf-8".
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool isPlainAscii(std::string_view text) {
    // Where char is signed, 0xc3 is negative and would pass as ASCII without the cast.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Transliteration follows the locale's tables; C.UTF-8 is built into the C library.
locale_t utf8Locale() {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (const locale_t locale = ::newlocale(LC_CTYPE_MASK, name, locale_t(0))) return locale;
    }
    return locale_t(0);
}

}  // namespace

std::optional<Charset> charsetNamed(std::string_view name) {
    for (const CharsetName& c : charsets) {
        if (equalIgnoringCase(name, c.name)) return c.charset;
    }
    return std::nullopt;
}

TextConverter::TextConverter(Charset charset) {
    const char* target = charsets[0].iconvName;
    for (const CharsetName& c : charsets) {
        if (c.charset == charset) target = c.iconvName;
    }
    // Opened before the locale is made: when this throws, the destructor does not run, and there
    // is no locale yet to free.
    const iconv_t converter = ::iconv_open(target, "UTF-8");
    if (converter == iconv_t(-1))
        throw std::runtime_error(std::string("the C library cannot convert to ") + target);
    converter_ = converter;
    locale_ = utf8Locale();
}

TextConverter::~TextConverter() {
    ::iconv_close(iconv_t(converter_));
    if (locale_) ::freelocale(locale_t(locale_));
}

std::string TextConverter::convert(std::string_view text) {
    if (isPlainAscii(text)) return std::string(text);
    // uselocale changes the calling thread only; the locale it replaces is put back after the
    // conversion.
    const locale_t previous = locale_ ? ::uselocale(locale_t(locale_)) : locale_t(0);
    std::string out;
    convertInto(out, text);
    if (locale_) ::uselocale(previous);
    return out;
}

void TextConverter::convertInto(std::string& out, std::string_view text) {
    const iconv_t converter = iconv_t(converter_);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[256];
    // Each turn either takes input, writes output or steps over one byte, so the loop ends.
    while (inLeft > 0) {
        char* at = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t done = ::iconv(converter, &in, &inLeft, &at, &room);
        // iconv moves `in` and `at` even when it stops with an error, so what it wrote before the
        // stop is kept first.
        out.append(buffer, std::size_t(at - buffer));
        // E2BIG only means the buffer is full: the next turn goes on from `in` with the whole
        // buffer free again.
        if (done != std::size_t(-1) || errno == E2BIG) continue;
        // Not UTF-8 here (or cut off at the end): the byte as the Latin-1 character it is.
        const auto byte = static_cast<unsigned char>(*in);
        ++in;
        --inLeft;
        // The two-byte UTF-8 form of a byte from 0x80 up: 0xe9 gives 0xc0 | 3 = 0xc3 and 0x80 |
        // 0x29 = 0xa9, which is é.
        char latin1[2] = {char(0xc0 | (byte >> 6)), char(0x80 | (byte & 0x3f))};
        char* latin1At = latin1;
        std::size_t latin1Left = sizeof latin1;
        at = buffer;
        room = sizeof buffer;
        if (::iconv(converter, &latin1At, &latin1Left, &at, &room) == std::size_t(-1)) {
            out += '?';
            continue;
        }
        out.append(buffer, std::size_t(at - buffer));
    }
    // A null input puts the converter back in its initial state and writes out what that takes, so
    // the next text starts afresh on the same handle.
    char* at = buffer;
    std::size_t room = sizeof buffer;
    ::iconv(converter, nullptr, nullptr, &at, &room);
    out.append(buffer, std::size_t(at - buffer));
}

}  // namespace cbkbuild

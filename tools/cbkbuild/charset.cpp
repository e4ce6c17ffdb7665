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

// The length of the valid UTF-8 sequence that begins with `lead`.
std::size_t utf8SequenceLength(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    return byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
}

// The length of the well-formed UTF-8 sequence at the start of `text` (RFC 3629: no overlong
// form, no surrogate, nothing past U+10FFFF), or 0 when there is none.
std::size_t validSequenceAt(std::string_view text) {
    const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range the second byte must lie in
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;   // overlong below U+0800
        if (lead == 0xed) high = 0x9f;  // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;   // overlong below U+10000
        if (lead == 0xf4) high = 0x8f;  // past U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    }
    return length;
}

}  // namespace

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = validSequenceAt(text);
        if (length > 0) {
            out += text.substr(0, length);
            text.remove_prefix(length);
            continue;
        }
        // Not UTF-8 here: the byte as the Latin-1 character it is.
        const auto byte = static_cast<unsigned char>(text.front());
        out += char(0xc0 | (byte >> 6));
        out += char(0x80 | (byte & 0x3f));
        text.remove_prefix(1);
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = validSequenceAt(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::optional<Charset> charsetNamed(std::string_view name) {
    for (const CharsetName& c : charsets) {
        if (equalIgnoringCase(name, c.name)) return c.charset;
    }
    return std::nullopt;
}

std::string_view charsetName(Charset charset) {
    for (const CharsetName& c : charsets) {
        if (c.charset == charset) return c.name;
    }
    return charsets[0].name;
}

TextConverter::TextConverter(Charset charset) : charset_(charset) {
    const char* target = charsets[0].iconvName;
    for (const CharsetName& c : charsets) {
        if (c.charset == charset) target = c.iconvName;
    }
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
    // The C library's UTF-8 decoder takes some sequences that are not UTF-8 (five-byte forms,
    // code points past U+10FFFF), so it is only given text made valid here.
    const std::string valid = validUtf8(text);
    if (charset_ == Charset::utf8) {
        out += valid;
        return;
    }
    const iconv_t converter = iconv_t(converter_);
    char* in = const_cast<char*>(valid.data());
    std::size_t inLeft = valid.size();
    char buffer[256];
    // Each turn either takes input, writes output or steps over one character, so the loop
    // ends.
    while (inLeft > 0) {
        char* at = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t done = ::iconv(converter, &in, &inLeft, &at, &room);
        out.append(buffer, std::size_t(at - buffer));
        if (done != std::size_t(-1) || errno == E2BIG) continue;
        // A character without any likeness in the charset.
        out += '?';
        const std::size_t length = std::min(inLeft, utf8SequenceLength(*in));
        in += length;
        inLeft -= length;
    }
    char* at = buffer;
    std::size_t room = sizeof buffer;
    ::iconv(converter, nullptr, nullptr, &at, &room);
    out.append(buffer, std::size_t(at - buffer));
}

}  // namespace cbkbuild

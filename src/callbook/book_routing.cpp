#include "callbook/book_routing.h"

#include "common/ascii.h"
#include "common/run_end.h"
#include "platform/console.h"

namespace cbk {

namespace {

constexpr std::string_view bookFileParts[] = {
    "CALLBK\\CALLBKC.DAT",
    "DXBOOKS\\UK.CBK",
    "DXBOOKS\\ITALY.CBK",
    "DXBOOKS\\CANADA.CBK",
};

constexpr char keyBlank = ' ';

}  // namespace

CallbookKind chooseCallbook(std::string_view callsign) {
    switch (callsign.empty() ? '\0' : callsign.front()) {
        case 'G':
            return CallbookKind::UK;
        case 'I':
            return CallbookKind::ITALY;
        case 'V':
            return CallbookKind::CANADA;
        default:
            return CallbookKind::US;
    }
}

std::string_view bookFilePart(CallbookKind kind) {
    return bookFileParts[static_cast<int>(kind)];
}

bool makeUsKey(CallsignText& key, std::string_view callsign) {
    key.clear();
    // Past the callsign's end every character reads as the end mark.
    const auto at = [callsign](std::size_t i) { return i < callsign.size() ? callsign[i] : '\0'; };
    char formed[6];
    if (!isAsciiLetter(at(0))) return false;
    formed[0] = toAsciiUpper(at(0));
    std::size_t suffix = 0;
    if (isAsciiLetter(at(1))) {
        if (!isAsciiDigit(at(2))) return false;
        formed[1] = toAsciiUpper(at(1));
        formed[2] = at(2);
        suffix = 3;
    } else if (isAsciiDigit(at(1))) {
        formed[1] = keyBlank;
        formed[2] = at(1);
        suffix = 2;
    } else {
        return false;
    }
    if (!isAsciiLetter(at(suffix))) return false;
    formed[3] = toAsciiUpper(at(suffix));
    for (std::size_t place = 4; place < 6; ++place) {
        const char c = at(suffix + place - 3);
        if (c == '\0') {
            for (; place < 6; ++place)
                formed[place] = keyBlank;
            break;
        }
        if (!isAsciiLetter(c)) return false;
        formed[place] = toAsciiUpper(c);
    }
    key.assign(std::string_view(formed, sizeof formed));
    return true;
}

void openBook(LookupContext& context, CallbookKind kind, Book& book) {
    book.length = -1;
    joinPath(book.path, context.settings.cdRoot.view(), bookFilePart(kind));
    if (!fitsPathLimit(book.path)) {
        platform::reportFailure(context.platform, {"cannot open callbook ", book.path.view()},
                                platform::pathTooLongReason);
        throw RunEnd{0};
    }
    if (!openTextFile(book.file, context.platform, book.path.view())) {
        platform::reportFailure(context.platform, {"cannot open callbook ", book.path.view()},
                                platform::systemReason(context.platform));
        throw RunEnd{0};
    }
}

}  // namespace cbk

namespace cbk {

Book& useBook(LookupContext& context, CallbookKind kind, Book& local) {
    Book& book = context.kept ? context.kept->books[static_cast<int>(kind)] : local;
    if (!isOpen(book.file)) openBook(context, kind, book);
    return book;
}

platform::RawFile* useRawFile(LookupContext& context, platform::RawFile KeptFiles::*member,
                              platform::RawFile& local, const JoinedPath& path) {
    platform::RawFile& file = context.kept ? context.kept->*member : local;
    if (isOpen(file)) return &file;
    if (!fitsPathLimit(path) || !openRawFile(file, context.platform, path.view())) return nullptr;
    return &file;
}

void closeKeptFiles(KeptFiles& kept) {
    for (Book& book : kept.books)
        closeTextFile(book.file);
    closeRawFile(kept.usIndex);
    closeRawFile(kept.wpIndex);
    closeRawFile(kept.wpRecords);
}

}  // namespace cbk

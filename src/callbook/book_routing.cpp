/*
 * Gives a look-up its book, opening it on the first request and keeping it in the context's files,
 * so that later requests get the same open book.
 */
#include "callbook/book_routing.h"

#include "platform/console.h"

namespace cbk {

namespace {

void openBook(LookupContext& context, CallbookKind kind, Book& book) {
    // Drops a length kept from an earlier opening.
    book.length = -1;
    joinPath(book.path, context.settings.cdRoot.view(), bookName(kind).filePart);
    // Tested before the open, so that a path that is too long is reported with its own reason.
    if (!fitsPathLimit(book.path)) {
        platform::endRunWithFailure(context.platform, {"cannot open callbook ", book.path.view()},
                                    platform::pathTooLongReason);
    }
    if (!openTextFile(book.file, context.platform, book.path.view())) {
        platform::endRunWithFailure(context.platform, {"cannot open callbook ", book.path.view()},
                                    platform::systemReason(context.platform));
    }
}

}  // namespace

Book& useBook(LookupContext& context, CallbookKind kind) {
    // The kind's value is the index, so the enum's order and the array must stay in step.
    Book& book = context.files.books[static_cast<int>(kind)];
    if (!isOpen(book.file)) openBook(context, kind, book);
    return book;
}

}  // namespace cbk

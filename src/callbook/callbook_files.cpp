#include "callbook/callbook_files.h"

namespace cbk {

void closeCallbookFiles(CallbookFiles& files) {
    for (Book& book : files.books) {
        closeTextFile(book.file);
        book.probes.used = 0;
        for (std::uint16_t& entry : book.probes.table)
            entry = 0;
    }
    closeRawFile(files.usIndex);
    UsIndexCopy& copy = files.usIndexCopy;
    copy.loaded = false;
    copy.heldBytes = 0;
    platform::forgetPages(copy.pages);
}

}  // namespace cbk

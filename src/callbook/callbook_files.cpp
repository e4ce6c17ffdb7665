#include "callbook/callbook_files.h"

namespace cbk {

void closeCallbookFiles(CallbookFiles& files) {
    for (Book& book : files.books)
        closeTextFile(book.file);
    closeRawFile(files.usIndex);
    files.usIndexCopy.loaded = false;
    files.usIndexCopy.readFailed = false;
    files.usIndexCopy.entryBytes = 0;
}

}  // namespace cbk

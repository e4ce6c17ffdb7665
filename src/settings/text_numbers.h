#pragma once

// The numbered texts of a texts file that a reply uses. Single-line texts and text blocks are
// counted apart: appendText takes the first kind, appendTextBlock the second.

namespace cbk {

/// Single-line texts: the month names January to December are texts 1 to 12, then the labels
/// of a record's dates and items, each named for the record field it stands before.
enum SingleLineText {
    januaryText = 1,
    decemberText = 12,
    bornLabel = 13,
    licensedLabel = 14,
    expiresLabel = 15,
    previousCallLabel = 16,
    previousClassLabel = 17,
    homeBbsLabel = 18,
    replyTitleText = 19,
};

/// Text blocks.
enum TextBlock {
    notFoundBlock = 5,
    aliasBlock = 6,
    introductionBlock = 11,
};

/// The block that holds single-line text `text` in the shipped texts files: the month names
/// are block 1, the labels block 2, the home-BBS label block 3 and the title block 4, each
/// apart so that the blocks after them keep their numbers. 0 for a text past the title.
constexpr int shippedBlockOf(int text) {
    return text < januaryText       ? 0
           : text <= decemberText   ? 1
           : text < homeBbsLabel    ? 2
           : text == homeBbsLabel   ? 3
           : text == replyTitleText ? 4
                                    : 0;
}

}  // namespace cbk

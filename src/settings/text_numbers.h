#pragma once

// The numbered texts of a texts file that a reply uses. Single-line texts and text blocks are
// counted apart: appendText takes the first kind, appendTextBlock the second.

namespace cbk {

/// Single-line texts: the month names January to December are texts 1 to 12.
enum SingleLineText {
    januaryText = 1,
    decemberText = 12,
    firstDateLabel = 13,   // born
    secondDateLabel = 14,  // licensed
    thirdDateLabel = 15,   // expires
    firstItemLabel = 16,   // previous call
    secondItemLabel = 17,  // previous class
    homeBbsLabel = 18,
    replyTitleText = 19,
};

/// Text blocks.
enum TextBlock {
    notFoundBlock = 5,
    aliasBlock = 6,
    introductionBlock = 11,
};

}  // namespace cbk

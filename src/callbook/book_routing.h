#pragma once

#include "callbook/book_order.h"
#include "callbook/lookup_context.h"

namespace cbk {

/// The run's book of `kind`, opened read-only in text mode at its first use; ends the run
/// when it cannot be opened.
Book& useBook(LookupContext& context, CallbookKind kind);

}  // namespace cbk

#include "callbook/record_format.h"

namespace cbk {

void formatRecord(LookupContext&, ReplyText&, std::string_view) {}

}  // namespace cbk

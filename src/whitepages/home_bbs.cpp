#include "whitepages/home_bbs.h"

namespace cbk {

void homeBbsLookup(LookupContext&, ReplyText&, CallsignText&) {}

}  // namespace cbk

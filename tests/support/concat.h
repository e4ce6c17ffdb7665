#pragma once

// Text joined from pieces by appending, front to back. GCC 12 at -O2 warns falsely
// (-Wrestrict) on `"literal" + std::string(...)`, which inserts at the front of the temporary.

#include <string>
#include <string_view>

namespace cbk::testing {

template <typename... Pieces>
std::string concat(const Pieces&... pieces) {
    std::string text;
    (text.append(std::string_view(pieces)), ...);
    return text;
}

}  // namespace cbk::testing

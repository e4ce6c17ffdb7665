#pragma once

#include <initializer_list>
#include <string>

namespace cbk::testing {

/// The expected head of a reply in the standard installation, up to and including the
/// introduction (text block 11), with "\n" line ends.
struct ReplyHead {
    std::string sender = "K1ABC";
    std::string route;
    std::string language = "EN";
    std::string firstName = "John";
    std::string userCall = "K1ABC";

    std::string text() const {
        return "#\nSP " + sender + " " + (route.empty() ? "" : "@ " + route + " ") + "< N0BBS\n" +
               language + " Callbook answer for " + firstName + " \n" +
               "QRZ FBB CBKSRV  Version 1.0\n\n\n" + language + " Hello " + firstName + " (" +
               userCall + ") from N0BBS.\nCallbook data follow.\n";
    }
};

inline const std::string helpText = "Send callsigns in the title.\n";

/// The answer for a callsign that its book does not hold, shown as the reply shows it (a US
/// callsign squeezed into six columns).
inline std::string notFound(const std::string& shown) {
    return shown + " is not in the callbook.\n";
}

/// Not-found answers, each after the newline that begins every answer.
inline std::string notFoundAnswers(std::initializer_list<const char*> shown) {
    std::string answers;
    for (const char* callsign : shown)
        answers.append("\n").append(notFound(callsign));
    return answers;
}

}  // namespace cbk::testing

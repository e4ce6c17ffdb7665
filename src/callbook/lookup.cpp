#include "callbook/lookup.h"

#include "callbook/bisection.h"
#include "callbook/book_routing.h"
#include "callbook/lookup_trace.h"
#include "callbook/record_scan.h"
#include "common/ascii.h"
#include "common/string_helpers.h"

namespace cbk {

namespace {

constexpr std::size_t shownCallsignWidth = 6;

void upperCase(CallsignText& callsign) {
    for (std::size_t i = 0; i < callsign.length; ++i)
        callsign.text[i] = toAsciiUpper(callsign.text[i]);
}

// A US callsign without a key is answered as not found, shown as the book would show its key:
// letters and digits only, left-aligned in six columns. No book is opened for it.
void answerWithoutKey(LookupContext& context, ReplyText& resultText, const CallsignText& callsign) {
    TextBuffer<shownCallsignWidth + 1> shown;
    shown.assign(callsign.view());
    squeezeCallsign(shown);
    while (shown.length < shownCallsignWidth)
        shown.append(' ');
    appendNotFound(context, resultText, shown.view());
}

}  // namespace

FoundRecord lookupCallsign(LookupContext& context, ReplyText& resultText, CallsignText& callsign) {
    return lookupCallsign(context, resultText, callsign, 0);
}

FoundRecord lookupCallsign(LookupContext& context, ReplyText& resultText, CallsignText& callsign,
                           int aliasDepth) {
    upperCase(callsign);
    const CallbookKind kind = chooseCallbook(callsign.view());
    CallsignText key;
    if (kind == CallbookKind::US) {
        if (!makeUsKey(key, callsign.view())) {
            if (context.trace)
                context.trace->lookupBegins(callsign.view(), kind, {}, false, aliasDepth);
            answerWithoutKey(context, resultText, callsign);
            return {};
        }
    } else {
        key.assign(callsign.view());
    }

    if (context.trace)
        context.trace->lookupBegins(callsign.view(), kind, key.view(), true, aliasDepth);
    Book& book = useBook(context, kind);
    SearchWindow window;
    const bool usable = setUpWindow(context, kind, key.view(), window, book);
    if (context.trace) context.trace->windowSetUp(window, usable);
    if (!usable) return {};
    window.trace = context.trace;
    const bool narrowed = narrowWindow(kind, key.view(), window, book);
    if (context.trace) context.trace->narrowingEnds(window, narrowed);
    if (!narrowed) return {};
    return scanBook(context, kind, resultText, key, window, book, aliasDepth);
}

}  // namespace cbk

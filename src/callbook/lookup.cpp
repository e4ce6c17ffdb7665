#include "callbook/lookup.h"

#include "callbook/bisection.h"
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
void answerWithoutKey(const CallsignText& callsign, CallbookAnswer& answer) {
    CallsignText& shown = answer.shownKey;
    shown.assign(callsign.view());
    squeezeCallsign(shown);
    while (shown.length < shownCallsignWidth)
        shown.append(' ');
    answer.kind = AnswerKind::notFound;
}

ScanEnd runEnds(CallbookAnswer& answer) {
    answer.kind = AnswerKind::runEnds;
    return ScanEnd::linesRanOut;
}

// One book's look-up of `callsign`: the answer, or the target of the alias line it found.
ScanEnd lookupInBook(LookupContext& context, CallsignText& callsign, int aliasDepth,
                     CallbookAnswer& answer, CallsignText& target) {
    upperCase(callsign);
    const CallbookKind kind = chooseCallbook(callsign.view());
    CallsignText key;
    if (kind == CallbookKind::US) {
        if (!makeUsKey(key, callsign.view())) {
            if (context.trace)
                context.trace->lookupBegins(callsign.view(), kind, {}, false, aliasDepth);
            answerWithoutKey(callsign, answer);
            return ScanEnd::notFound;
        }
    } else {
        key.assign(callsign.view());
    }

    if (context.trace)
        context.trace->lookupBegins(callsign.view(), kind, key.view(), true, aliasDepth);
    Book* book = useBook(context.platform, context.settings, context.files, kind, context.runEnd);
    if (!book) return runEnds(answer);
    SearchWindow window;
    const WindowResult setUp = setUpWindow(context, kind, key.view(), window, *book);
    if (setUp == WindowResult::failed) return runEnds(answer);
    if (context.trace) context.trace->windowSetUp(window, setUp == WindowResult::ready);
    if (setUp == WindowResult::nothing) {
        answer.kind = AnswerKind::nothing;
        return ScanEnd::linesRanOut;
    }
    const WindowResult narrowed = narrowWindow(context, kind, key.view(), window, *book);
    if (narrowed == WindowResult::failed) return runEnds(answer);
    if (context.trace) context.trace->narrowingEnds(window, narrowed == WindowResult::ready);
    if (narrowed == WindowResult::nothing) {
        answer.kind = AnswerKind::nothing;
        return ScanEnd::linesRanOut;
    }
    return scanBook(context, kind, key, window, *book, answer, target);
}

}  // namespace

CallbookAnswer lookupCallsign(LookupContext& context, std::string_view callsign, int aliasDepth) {
    CallbookAnswer answer;
    CallsignText current;
    current.assign(callsign);
    // Each alias line leads one step deeper, and the depth is bounded: the loop ends.
    for (int depth = aliasDepth;; ++depth) {
        CallsignText target;
        if (lookupInBook(context, current, depth, answer, target) != ScanEnd::alias) return answer;
        // A chain that goes on past the limit, a cycle included, ends silently.
        if (depth >= maxAliasDepth) {
            if (context.trace) context.trace->scanEnds(ScanEnd::aliasLimit, target.view());
            answer.kind = AnswerKind::aliasLimit;
            return answer;
        }
        if (context.trace) context.trace->scanEnds(ScanEnd::alias, target.view());
        ++answer.aliasHops;
        current.assign(target.view());
    }
}

}  // namespace cbk

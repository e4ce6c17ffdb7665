/*
 * Keeps a bounded number of problems for each file and kind while threads report them in any line
 * order, then hands them out sorted by line.
 */
#include "cbkbuild/uls_stages.h"

#include <algorithm>
#include <iterator>

#include "cbkbuild/tool_support.h"

namespace cbkbuild {

// The sequence number breaks ties, so problems on one line stay in the order they were added.
bool ProblemLog::before(const Entry& a, const Entry& b) {
    return a.line != b.line ? a.line < b.line : a.sequence < b.sequence;
}

void ProblemLog::add(const std::string& file, std::size_t line, std::string message, int kind) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Entry>& kept = byFile_[{file, kind}];
    Entry entry{line, sequence_++, std::move(message)};
    if (kept.size() < shownPerFile_) {
        kept.push_back(std::move(entry));
        std::push_heap(kept.begin(), kept.end(), before);
        return;
    }
    ++notShown_;
    if (!before(entry, kept.front())) return;
    std::pop_heap(kept.begin(), kept.end(), before);
    kept.back() = std::move(entry);
    std::push_heap(kept.begin(), kept.end(), before);
}

// Merges a file's kinds, each capped apart, and removes them from the log. It takes no lock, so
// all adding must have ended before.
std::vector<DumpProblem> ProblemLog::take(std::initializer_list<std::string_view> files) {
    std::vector<DumpProblem> problems;
    for (const std::string_view file : files) {
        std::vector<Entry> kept;
        for (auto at = byFile_.begin(); at != byFile_.end();) {
            if (at->first.first != file) {
                ++at;
                continue;
            }
            std::move(at->second.begin(), at->second.end(), std::back_inserter(kept));
            at = byFile_.erase(at);
        }
        std::sort(kept.begin(), kept.end(), before);
        for (Entry& entry : kept)
            problems.push_back({std::string(file), entry.line, std::move(entry.message)});
    }
    return problems;
}

std::string inQuotes(std::string_view text) {
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

}  // namespace cbkbuild

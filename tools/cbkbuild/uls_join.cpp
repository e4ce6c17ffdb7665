/*
 * Merges the HD, AM and EN rows, each already sorted by system identifier, and turns each
 * identifier's rows into at most one licence for the next sort. The calling thread walks the three
 * sorts side by side and copies the rows of equal identifiers into an `IdBatch`. Batches of a
 * large dump pass through a bounded queue to worker threads, while a small dump is joined on the
 * calling thread. Each worker counts and gathers licences in its own `JoinCounts`, so threads
 * share just the queue and the licence sort, each under its own mutex. The counts are summed once
 * the workers are joined, and after that the licence sort is finished.
 */
#include "cbkbuild/uls_join.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "cbkbuild/uls_values.h"

namespace cbkbuild {

namespace {

// A sorted stream and its current record.
struct SortedRows {
    SpilledSort& sort;
    std::string_view record;
    bool has = false;

    void advance() { has = sort.next(record); }
    std::uint64_t id() const { return rowIdOf(record); }
};

// What one thread of the join counts, apart from the others.
struct JoinCounts {
    DumpSummary summary;
    std::string record;
    // The licences of a batch, added to the sort by call sign at once under one lock.
    std::string licences;
    std::vector<std::size_t> licenceEnds;
};

bool sortFailed(const SpilledSort& sort, BuildFailure& failure) {
    return failure.take(sort.failure());
}

// The licences lie end to end in one string and `licenceEnds` holds where each stops: ends 120 and
// 210 mean pieces of 120 and 90 bytes. After a failed add the remaining pieces are skipped, but
// both buffers are still emptied for the next batch.
bool addLicences(JoinCounts& counts, SpilledSort& licences, std::mutex& licencesMutex) {
    bool added = true;
    {
        const std::lock_guard<std::mutex> lock(licencesMutex);
        std::size_t start = 0;
        for (const std::size_t end : counts.licenceEnds) {
            if (added)
                added = licences.add(std::string_view(counts.licences).substr(start, end - start));
            start = end;
        }
    }
    // Outside the lock, since these buffers belong to one thread.
    counts.licences.clear();
    counts.licenceEnds.clear();
    return added;
}

void joinRows(const DumpStages& stages, const IdBatch& batch, const IdBatch::Rows& rows,
              JoinCounts& counts) {
    const std::optional<KeptLicence> kept =
        licenceOfIdentifier(stages, batch, rows, counts.summary);
    if (!kept) return;
    putLicence(counts.record, *kept);
    counts.licences += counts.record;
    counts.licenceEnds.push_back(counts.licences.size());
}

// One EN row of a licence. A licence may have more entities than its licensee; the
// licensee's row is the one the callbook shows.
void takeEntity(const DumpStages& stages, EntityRow row, const std::optional<HeaderRow>& header,
                const std::optional<AmateurRow>& amateur, std::optional<KeptLicence>& kept,
                bool& matched, DumpSummary& summary) {
    const SourceInput& input = stages.files.entities;
    // Without an HD row the status is unknown, so the row cannot count as active.
    if (!header) {
        ++summary.withoutHeader;
        stages.problem(input, row.line,
                       "no HD row for call sign " + inQuotes(row.callsign) + ": left out");
        return;
    }
    // Counted by EN row under its status, without a problem line, because an inactive licence is
    // not a mistake in the dump.
    if (header->status != activeStatus) {
        ++summary.notActive[std::string(header->status)];
        return;
    }
    // Set before the checks below, so that a row refused for its call sign or length is not also
    // counted as an active licence without an entity.
    matched = true;
    const bool replacing = kept.has_value();
    // Only a licensee's row may replace a kept one, and only when the kept one is not a
    // licensee's. For the rows contact, licensee, licensee, the second replaces the first and the
    // third is passed over.
    if (replacing && (row.entityType != licenseeEntity || kept->entityType == licenseeEntity))
        return;
    const auto key = usCallbookKey(row.callsign);
    if (!key) {
        ++summary.notUsCallsign;
        stages.problem(input, row.line,
                       "call sign " + inQuotes(row.callsign) +
                           " is not one the US callbook can hold: left out");
        return;
    }
    UsLicence& licence = row.licence;
    licence.key = *key;
    licence.grantDate = header->grantDate;
    licence.expiryDate = header->expiryDate;
    if (amateur) {
        licence.operatorClass = amateur->operatorClass;
        licence.previousCall = amateur->previousCall;
        licence.previousClass = amateur->previousClass;
    }
    // After the AM values on purpose: for a club the club word wins over any operator class from
    // the AM row.
    if (row.club) licence.operatorClass = std::string(clubClassWord);
    // Copied now because the licence is moved away on the next line, and the previous call sign is
    // still needed for `taken`.
    const std::string previousCall = licence.previousCall;
    auto line = usRecordLine(std::move(licence), stages.charset);
    if (!line) {
        ++summary.tooLong;
        stages.problem(input, row.line,
                       "the record of " + row.callsign + " does not fit in " +
                           std::to_string(longestBookLine) + " characters: left out");
        return;
    }
    // `kept` is untouched until here, so a licensee's row that fails a check above leaves the
    // earlier contact row in place.
    KeptLicence taken;
    taken.key = *key;
    taken.callsign = row.callsign;
    taken.line = std::move(*line);
    taken.previousCall = previousCall;
    taken.entityType = row.entityType;
    taken.grant = header->grantStamp;
    taken.entityLine = row.line;
    taken.entityControls = row.controls;
    if (amateur) {
        taken.amateurLine = amateur->line;
        taken.amateurControls = amateur->controls;
    }
    // A missing AM row was counted and reported when the first row was kept, so a replacement
    // returns before doing it again.
    if (replacing) {
        // The licence keeps its place among those of its call sign.
        taken.order = kept->order;
        *kept = std::move(taken);
        return;
    }
    if (!amateur) {
        ++summary.withoutAmateur;
        stages.problem(input, row.line,
                       "no AM row for call sign " + row.callsign +
                           ": kept without operator class and previous call sign");
    }
    taken.order = row.line;
    kept = std::move(taken);
}

}  // namespace

void IdBatch::clear() {
    bytes.clear();
    spans.clear();
    ids.clear();
}

// Spans are offsets, not views, because `bytes` may move as it grows. Records of 30 and 50 bytes
// get the spans (0, 30) and (30, 50).
std::size_t IdBatch::add(std::string_view record) {
    spans.emplace_back(bytes.size(), record.size());
    bytes += record;
    return 1;
}

// The view points into `bytes` and holds only until the batch is changed.
std::string_view IdBatch::row(std::size_t i) const {
    return std::string_view(bytes).substr(spans[i].first, spans[i].second);
}

std::optional<KeptLicence> licenceOfIdentifier(const DumpStages& stages, const IdBatch& batch,
                                               const IdBatch::Rows& rows, DumpSummary& counts) {
    std::optional<HeaderRow> header;
    // `at` runs through the rows in the order HD, AM, EN. With first 10 and counts 2, 1 and 3, the
    // HD rows are 10 and 11, the AM row is 12 and the EN rows are 13 to 15.
    std::size_t at = rows.first;
    for (const std::size_t end = at + rows.headers; at < end; ++at) {
        const HeaderRow row = headerRowOf(batch.row(at));
        if (!header) {
            header = row;
            continue;
        }
        ++counts.malformedRows;
        stages.problem(stages.files.headers, row.line,
                       "a second HD row for unique system identifier " + std::string(row.systemId) +
                           " (the first is at line " + std::to_string(header->line) +
                           "): left out");
    }
    const bool active = header && header->status == activeStatus;
    std::optional<AmateurRow> amateur;
    if (active && rows.amateurs > 0) amateur = amateurRowOf(batch.row(at));
    // Steps over all the AM rows, also those not read, so that the EN loop starts at the right
    // row.
    at += rows.amateurs;
    std::optional<KeptLicence> kept;
    bool matched = false;
    for (const std::size_t end = at + rows.entities; at < end; ++at)
        takeEntity(stages, entityRowOf(batch.row(at)), header, amateur, kept, matched, counts);
    if (active && !matched) ++counts.activeWithoutEntity;
    return kept;
}

// The rows of each system identifier together: its licence, if one is kept, goes on to the
// sort by call sign. One thread gathers the rows of each identifier from the three sorts,
// others make the licences of a batch of identifiers at a time.
bool joinDump(const DumpStages& stages, bool threaded, SpilledSort& headerSort,
              SpilledSort& amateurSort, SpilledSort& entitySort, SpilledSort& licences,
              DumpSummary& summary, BuildFailure& failure) {
    constexpr std::size_t idsPerBatch = 4096;
    // A small dump is joined by this thread alone.
    const std::size_t workers =
        threaded ? std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4) : 0;
    // Guards `queue` and `ended`. Workers waiting for a batch and the caller waiting for room
    // share one condition variable, hence `notify_all` throughout.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<IdBatch> queue;
    bool ended = false;
    std::mutex licencesMutex;
    // At least one entry, for the calling thread when there are no workers. The vector is not
    // resized later, so each worker can use its own entry without a lock.
    std::vector<JoinCounts> counts(std::max<std::size_t>(workers, 1));
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            for (;;) {
                IdBatch batch;
                {
                    std::unique_lock<std::mutex> lock(queueMutex);
                    queueChanged.wait(lock, [&] { return !queue.empty() || ended; });
                    // Reached with an empty queue only once `ended` is set, so batches still
                    // waiting at the end are joined before a worker leaves.
                    if (queue.empty()) return;
                    batch = std::move(queue.front());
                    queue.pop_front();
                }
                queueChanged.notify_all();
                for (const IdBatch::Rows& rows : batch.ids)
                    joinRows(stages, batch, rows, counts[w]);
                // Workers deliver batches in no fixed order. The call sign key and EN line number
                // at the front of each licence record give the sort one order all the same.
                addLicences(counts[w], licences, licencesMutex);
            }
        });
    }
    SortedRows headers{headerSort, {}, false};
    SortedRows amateurs{amateurSort, {}, false};
    SortedRows entities{entitySort, {}, false};
    // Each sort needs its first record loaded before the loop, which tests `has`.
    headers.advance();
    amateurs.advance();
    entities.advance();
    IdBatch batch;
    const auto send = [&] {
        if (workers == 0) {
            for (const IdBatch::Rows& rows : batch.ids)
                joinRows(stages, batch, rows, counts[0]);
            addLicences(counts[0], licences, licencesMutex);
            batch.clear();
            return;
        }
        std::unique_lock<std::mutex> lock(queueMutex);
        // Bounded: a few batches wait at most.
        queueChanged.wait(lock, [&] { return queue.size() < 2 * workers; });
        queue.push_back(std::move(batch));
        lock.unlock();
        queueChanged.notify_all();
        // The old batch was moved from, so filling starts again with a fresh one.
        batch = IdBatch();
    };
    while (headers.has || amateurs.has || entities.has) {
        // The smallest identifier at the front of the three sorts comes next. With 5, 7 and 5 in
        // front, the HD and EN rows of 5 are taken and the AM row of 7 waits.
        std::uint64_t id = UINT64_MAX;
        for (const SortedRows* rows : {&headers, &amateurs, &entities}) {
            if (rows->has) id = std::min(id, rows->id());
        }
        // This reference stays valid while the rows are added, because `ids` grows only on the
        // next turn. The three loops must keep the order HD, AM, EN that `licenceOfIdentifier`
        // reads.
        IdBatch::Rows& rows = batch.ids.emplace_back(IdBatch::Rows{batch.spans.size(), 0, 0, 0});
        for (; headers.has && headers.id() == id; headers.advance())
            rows.headers += batch.add(headers.record);
        for (; amateurs.has && amateurs.id() == id; amateurs.advance())
            rows.amateurs += batch.add(amateurs.record);
        for (; entities.has && entities.id() == id; entities.advance())
            rows.entities += batch.add(entities.record);
        // Tested only between identifiers, so the rows of one are never split over two batches.
        if (batch.ids.size() == idsPerBatch) send();
    }
    if (!batch.ids.empty()) send();
    {
        // Set under the mutex, so that a worker between testing its condition and going to sleep
        // cannot miss the change.
        const std::lock_guard<std::mutex> lock(queueMutex);
        ended = true;
    }
    queueChanged.notify_all();
    // The counts and the licence sort may be used without locks only after every worker has
    // stopped.
    for (std::thread& thread : threads)
        thread.join();
    for (const JoinCounts& c : counts) {
        summary.malformedRows += c.summary.malformedRows;
        summary.activeWithoutEntity += c.summary.activeWithoutEntity;
        summary.withoutHeader += c.summary.withoutHeader;
        summary.notUsCallsign += c.summary.notUsCallsign;
        summary.tooLong += c.summary.tooLong;
        summary.withoutAmateur += c.summary.withoutAmateur;
        for (const auto& [status, count] : c.summary.notActive)
            summary.notActive[status] += count;
    }
    // The loop above ends when the sorts give no more records, so their failures are looked at
    // here. `licences` is finished only if all three inputs came through.
    return !sortFailed(headerSort, failure) && !sortFailed(amateurSort, failure) &&
           !sortFailed(entitySort, failure) &&
           (licences.finish() || !sortFailed(licences, failure));
}

}  // namespace cbkbuild

#pragma once
// The locomotive library in memory, for tests of what uses it. It keeps what it is given the way
// the real library does (one step per run and direction, Unfinished only through an end) and can
// be told to refuse changes.

#include "core/text.h"
#include "profiling/loco_library.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>

namespace quendar::test {

class FakeLocoLibrary final : public profiling::LocoLibrary {
public:
    /// Every change after the first `changesBeforeFailure` ones fails with `failure`; reads
    /// keep working. Negative: never.
    int changesBeforeFailure = -1;
    profiling::LibraryError failure = profiling::LibraryError::Failed;

    profiling::Fetched<std::int64_t> addLoco(const profiling::Loco& loco) override {
        if (const auto error = change(); error != profiling::LibraryError::None) {
            return {error, 0};
        }
        profiling::Loco kept = loco;
        kept.id = ++m_lastId;
        m_locos[kept.id] = kept;
        return {profiling::LibraryError::None, kept.id};
    }

    profiling::LibraryError updateLoco(const profiling::Loco& loco) override {
        if (const auto error = change(); error != profiling::LibraryError::None) {
            return error;
        }
        const auto found = m_locos.find(loco.id);
        if (found == m_locos.end()) {
            return profiling::LibraryError::NotFound;
        }
        found->second = loco;
        return profiling::LibraryError::None;
    }

    profiling::Fetched<std::vector<profiling::Loco>> locos() override {
        std::vector<profiling::Loco> all;
        for (const auto& [id, loco] : m_locos) {
            all.push_back(loco);
        }
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return a.name != b.name ? a.name < b.name : a.address < b.address;
        });
        return {profiling::LibraryError::None, all};
    }

    profiling::Fetched<std::int64_t> beginRun(const profiling::NewRun& run) override {
        if (const auto error = change(); error != profiling::LibraryError::None) {
            return {error, 0};
        }
        if (!m_locos.contains(run.locoId)) {
            return {profiling::LibraryError::NotFound, 0};
        }
        profiling::StoredRun stored;
        stored.summary.id = ++m_lastId;
        stored.summary.locoId = run.locoId;
        stored.summary.startedAtMs = run.startedAtMs;
        stored.summary.settings = run.settings;
        stored.summary.station = run.station;
        m_runs[stored.summary.id] = stored;
        return {profiling::LibraryError::None, stored.summary.id};
    }

    profiling::Fetched<std::unique_ptr<profiling::RunHold>> holdRun(std::int64_t runId) override {
        if (!m_held.insert(runId).second) {
            return {profiling::LibraryError::RunInUse, nullptr};
        }
        return {profiling::LibraryError::None, std::make_unique<Hold>(m_held, runId)};
    }

    profiling::LibraryError reopenRun(std::int64_t runId) override {
        if (const auto error = change(); error != profiling::LibraryError::None) {
            return error;
        }
        const auto found = m_runs.find(runId);
        if (found == m_runs.end()) {
            return profiling::LibraryError::NotFound;
        }
        auto& run = found->second;
        std::erase_if(run.steps, [](const auto& step) {
            return step.status == profiling::StepStatus::Unfinished;
        });
        run.summary.state = profiling::RunState::Running;
        run.summary.endedAtMs.reset();
        run.summary.endReason.reset();
        run.summary.endMessage.clear();
        return profiling::LibraryError::None;
    }

    profiling::LibraryError addStep(std::int64_t runId,
                                    const profiling::StepResult& step) override {
        if (const auto error = change(); error != profiling::LibraryError::None) {
            return error;
        }
        const auto found = m_runs.find(runId);
        if (found == m_runs.end()) {
            return profiling::LibraryError::NotFound;
        }
        auto& run = found->second;
        const bool twice = std::any_of(run.steps.begin(), run.steps.end(), [&](const auto& s) {
            return s.travel == step.travel && s.step == step.step &&
                   s.status != profiling::StepStatus::Unfinished;
        });
        if (twice || step.status == profiling::StepStatus::Unfinished ||
            run.summary.state != profiling::RunState::Running) {
            return profiling::LibraryError::InvalidRecord;
        }
        run.steps.push_back(step);
        ++run.summary.stepsStored;
        return profiling::LibraryError::None;
    }

    profiling::LibraryError endRun(std::int64_t runId, const profiling::RunEnd& end,
                                   std::int64_t endedAtMs) override {
        if (const auto error = change(); error != profiling::LibraryError::None) {
            return error;
        }
        const auto found = m_runs.find(runId);
        if (found == m_runs.end()) {
            return profiling::LibraryError::NotFound;
        }
        auto& run = found->second;
        if (end.unfinished) {
            run.steps.push_back(*end.unfinished);
            run.steps.back().status = profiling::StepStatus::Unfinished;
        }
        run.summary.state = end.reason == profiling::EndReason::Completed
                                ? profiling::RunState::Completed
                                : profiling::RunState::Stopped;
        run.summary.endedAtMs = endedAtMs;
        run.summary.endReason = end.reason;
        run.summary.endMessage = cp1252ToUtf8(profiling::endText(end));
        return profiling::LibraryError::None;
    }

    profiling::Fetched<std::vector<profiling::RunSummary>> runsOf(std::int64_t locoId) override {
        if (!m_locos.contains(locoId)) {
            return {profiling::LibraryError::NotFound, {}};
        }
        std::vector<profiling::RunSummary> runs;
        for (auto it = m_runs.rbegin(); it != m_runs.rend(); ++it) {
            if (it->second.summary.locoId == locoId) {
                runs.push_back(marked(it->second.summary));
            }
        }
        return {profiling::LibraryError::None, runs};
    }

    profiling::Fetched<profiling::StoredRun> loadRun(std::int64_t runId) override {
        const auto found = m_runs.find(runId);
        if (found == m_runs.end()) {
            return {profiling::LibraryError::NotFound, {}};
        }
        profiling::StoredRun run = found->second;
        run.summary = marked(run.summary);
        return {profiling::LibraryError::None, run};
    }

    profiling::LibraryError addKnownCvs(std::int64_t locoId, std::int64_t atMs,
                                        profiling::CvSource source,
                                        const std::vector<profiling::CvValue>& values,
                                        std::optional<std::int64_t> matchingId) override {
        if (const auto error = change(); error != profiling::LibraryError::None) {
            return error;
        }
        if (!m_locos.contains(locoId)) {
            return profiling::LibraryError::NotFound;
        }
        if (matchingId && !m_matchings.contains(*matchingId)) {
            return profiling::LibraryError::InvalidRecord;
        }
        for (const profiling::CvValue& value : values) {
            m_known.push_back({locoId, atMs, value.cv, value.value, source, matchingId});
        }
        return profiling::LibraryError::None;
    }

    profiling::Fetched<std::vector<profiling::KnownCv>> knownCvs(std::int64_t locoId) override {
        if (!m_locos.contains(locoId)) {
            return {profiling::LibraryError::NotFound, {}};
        }
        std::vector<profiling::KnownCv> known;
        std::copy_if(m_known.begin(), m_known.end(), std::back_inserter(known),
                     [&](const auto& cv) { return cv.locoId == locoId; });
        return {profiling::LibraryError::None, known};
    }

    profiling::Fetched<std::int64_t>
    beginMatching(const profiling::NewMatching& matching) override {
        if (const auto error = change(); error != profiling::LibraryError::None) {
            return {error, 0};
        }
        if (!m_locos.contains(matching.locoId)) {
            return {profiling::LibraryError::NotFound, 0};
        }
        profiling::StoredMatching stored;
        stored.id = ++m_lastId;
        stored.matching = matching;
        m_matchings[stored.id] = stored;
        return {profiling::LibraryError::None, stored.id};
    }

    profiling::LibraryError addMatchRound(std::int64_t matchingId,
                                          const profiling::MatchRoundRecord& round) override {
        if (const auto error = change(); error != profiling::LibraryError::None) {
            return error;
        }
        const auto found = m_matchings.find(matchingId);
        if (found == m_matchings.end()) {
            return profiling::LibraryError::NotFound;
        }
        auto& rounds = found->second.rounds;
        const bool twice = std::any_of(rounds.begin(), rounds.end(),
                                       [&](const auto& r) { return r.number == round.number; });
        if (twice || (round.runId && !m_runs.contains(*round.runId))) {
            return profiling::LibraryError::InvalidRecord;
        }
        rounds.push_back(round);
        std::stable_sort(rounds.begin(), rounds.end(),
                         [](const auto& a, const auto& b) { return a.number < b.number; });
        return profiling::LibraryError::None;
    }

    profiling::Fetched<std::vector<profiling::StoredMatching>>
    matchingsOf(std::int64_t locoId) override {
        if (!m_locos.contains(locoId)) {
            return {profiling::LibraryError::NotFound, {}};
        }
        std::vector<profiling::StoredMatching> matchings;
        for (const auto& [id, matching] : m_matchings) {
            if (matching.matching.locoId == locoId) {
                matchings.push_back(matching);
            }
        }
        return {profiling::LibraryError::None, matchings};
    }

private:
    // Gives its run back when destroyed, as the real library's lock file does.
    class Hold final : public profiling::RunHold {
    public:
        Hold(std::set<std::int64_t>& held, std::int64_t runId) : m_held(held), m_runId(runId) {}
        ~Hold() override { m_held.erase(m_runId); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::set<std::int64_t>& m_held;
        std::int64_t m_runId;
    };

    profiling::RunSummary marked(profiling::RunSummary run) const {
        run.measuredNow = run.state != profiling::RunState::Completed && m_held.contains(run.id);
        return run;
    }

    profiling::LibraryError change() {
        if (changesBeforeFailure == 0) {
            return failure;
        }
        if (changesBeforeFailure > 0) {
            --changesBeforeFailure;
        }
        return profiling::LibraryError::None;
    }

    std::int64_t m_lastId = 0;
    std::map<std::int64_t, profiling::Loco> m_locos;
    std::map<std::int64_t, profiling::StoredRun> m_runs;
    std::map<std::int64_t, profiling::StoredMatching> m_matchings;
    std::vector<profiling::KnownCv> m_known;
    std::set<std::int64_t> m_held;
};

} // namespace quendar::test

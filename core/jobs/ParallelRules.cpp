/*
 * Decides how many items may run side by side and whether another can start now. decode turns JSON
 * text into rules and falls back to serial ones, lanes fits the count to the machine's memory, and
 * queuelanes::next combines rules, running items and scratch space into a start or idle step. With
 * nothing running, next leaves the decision to the scratch budget, which is also how items that
 * must run alone get their turn.
 */
#include "core/jobs/ParallelRules.hpp"

#include "core/files/PathName.hpp"
#include "core/jobs/QueueOrder.hpp"
#include "core/jobs/StrictJson.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zendry {

namespace {

const Job* findJob(const std::vector<Job>& jobs, const Uuid& id) {
    for (const Job& j : jobs)
        if (j.id == id) return &j;
    return nullptr;
}

// Whether a job's own source makes its items run alone.
bool sourceRunsAlone(const Job& job, const ParallelRules& rules) {
    // No artifact is passed, unlike in Job::kind, so the name of a finished copy cannot change the
    // answer.
    const auto kind = SourceKind::of(lastPathComponent(job.source.string()));
    if (kind.kind == SourceKind::Kind::video) return true;
    if (kind.kind == SourceKind::Kind::pdf) return !job.sourceBytes || *job.sourceBytes >= rules.exclusivePDFBytes;
    return false;
}

}  // namespace

ParallelRules ParallelRules::decode(const std::optional<std::string>& data) {
    if (!data) return serial();
    nlohmann::json j;
    try {
        j = strictjson::parse(*data);  // also refuses a key given twice
    } catch (const std::exception&) {
        return serial();
    }
    if (!j.is_object()) return serial();
    auto signedField = [&](const char* key) -> std::optional<int64_t> {
        if (!j.contains(key)) return std::nullopt;
        const auto& v = j.at(key);
        if (!v.is_number_integer()) return std::nullopt;
        // Values above INT64_MAX are refused here, because converting them to int64_t would not
        // keep their value.
        if (v.is_number_unsigned()) {
            const auto u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<int64_t>(u);
        }
        return v.get<int64_t>();
    };
    auto schema = signedField("schema");
    auto atOnce = signedField("imageJobsAtOnce");
    auto exclusive = signedField("exclusivePDFBytes");
    if (!schema || !atOnce || !exclusive || !j.contains("memoryPerLaneBytes")) return serial();
    const auto& m = j.at("memoryPerLaneBytes");
    if (!m.is_number_integer()) return serial();
    // A negative number must be turned away before get<uint64_t>, which would wrap it to a huge
    // one.
    if (!m.is_number_unsigned() && m.get<int64_t>() < 0) return serial();
    const ParallelRules rules{*schema, *atOnce, *exclusive, m.get<uint64_t>()};
    return rules.isValid() ? rules : serial();
}

bool ParallelRules::isValid() const {
    return schema == 1 && imageJobsAtOnce >= 1 && imageJobsAtOnce <= 4 && exclusivePDFBytes >= 0 &&
           memoryPerLaneBytes >= 2'000'000'000;
}

// With 16 GB, 4 GB per lane and imageJobsAtOnce 3, the quotient 4 is capped to 3. Too little
// memory for one lane gives 0, raised to 1.
int ParallelRules::lanes(uint64_t physicalMemory) const {
    const uint64_t q = physicalMemory / std::max<uint64_t>(memoryPerLaneBytes, 1);
    const int64_t capped = std::min<uint64_t>(q, static_cast<uint64_t>(std::max<int64_t>(imageJobsAtOnce, 0)));
    return static_cast<int>(std::max<int64_t>(1, capped));
}

bool ParallelRules::runsAlone(const WorkItem& item, const std::vector<Job>& jobs) const {
    const Job* job = findJob(jobs, item.jobID);
    if (!job) return true;
    return sourceRunsAlone(*job, *this);
}

namespace queuelanes {

int64_t extraLaneRoom(const ScratchBudget& budget, int lanes) {
    return std::max<int64_t>(lanes - 2, 0) * budget.reserve();
}

ScratchBudget::Step next(const std::vector<Job>& jobs, const std::vector<WorkItem>& running, int64_t held,
                         const ScratchBudget& budget, const ParallelRules& rules, int lanes) {
    using Step = ScratchBudget::Step;
    if (running.empty()) return budget.next(jobs, held);
    if (static_cast<int64_t>(running.size()) >= lanes) return Step::idle();
    for (const WorkItem& r : running) {
        const Job* job = findJob(jobs, r.jobID);
        if (!job || sourceRunsAlone(*job, rules)) return Step::idle();
    }
    // Only the front item is considered. If it must run alone, nothing behind it overtakes it, and
    // it waits until running is empty.
    auto candidate = queueorder::next(jobs);
    if (!candidate) return Step::idle();
    if (std::find(running.begin(), running.end(), *candidate) != running.end()) return Step::idle();
    if (rules.runsAlone(*candidate, jobs)) return Step::idle();
    const int64_t reserve = budget.reserve();
    // Every running item and the new one count a full reserve. With lanes 3, reserve 10, limit
    // 100, held 85 and one running, need is 105 and room 110, so it starts; with two running, need
    // is 115 and it waits. At least two lanes are certain here, so lanes - 2 is not negative.
    const int64_t need = std::max<int64_t>(held, 0) + reserve * (static_cast<int64_t>(running.size()) + 1);
    const int64_t room = budget.limit + reserve * (static_cast<int64_t>(lanes) - 2);
    return need <= room ? Step::start(*candidate) : Step::idle();
}

}  // namespace queuelanes
}  // namespace zendry

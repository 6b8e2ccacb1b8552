/*
 * Budgets the time of a run's fine-detail checks: maySpend() is asked first, then begin() and
 * settle() enclose the work and add its seconds to the total. A small helper reads a bitmap's
 * colour model.
 */
#include "worker/driver/RunState.hpp"

#include "core/imaging/FineDetail.hpp"
#include "worker/driver/EnvironmentLimit.hpp"

namespace zendry {

namespace {

double seconds(DetailBudget::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

DetailBudget DetailBudget::fresh() {
    DetailBudget budget;
    budget.allowed = environmentlimit::limit("ZENDRY_DETAIL_BUDGET_SECONDS", detailtime::seconds);
    budget.deadline = environmentlimit::limit("ZENDRY_DETAIL_CEILING_SECONDS", detailtime::ceiling);
    return budget;
}

bool DetailBudget::maySpend(Clock::time_point now) const {
    const double running = begun ? seconds(now - *begun) : 0;
    // Reaching the limit already refuses: with 50 seconds allowed, 48 spent and 2 running, no
    // check starts.
    if (!(spent + running < allowed)) return false;
    const double age = seconds(now - started);
    if (!(age < detailtime::latestStart)) return false;
    return age < deadline;
}

void DetailBudget::begin(Clock::time_point now) { begun = now; }

void DetailBudget::settle(Clock::time_point now) {
    // Without a begin() nothing is added, so a second settle() cannot count the same check twice.
    if (begun) spent += seconds(now - *begun);
    begun.reset();
}

std::optional<platform::ColourModel> colourModel(const platform::Bitmap& image) {
    if (!image.colour) return std::nullopt;
    return image.colour->sampleModel();
}

}  // namespace zendry

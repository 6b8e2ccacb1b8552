/*
 * Turns the update state, the busy flag and the install progress into the texts and flags of the
 * update pill and the reminder. The pill is absent when idle, a button while a version waits, and
 * a disabled display while installing.
 */
#include "core/presentation/UpdateControl.hpp"

#include "core/text/Phrase.hpp"

namespace zendry {

namespace {

const Phrase updateTo{"Update to %@", "Actualizar a %@"};
const Phrase restartWhileBusy{"Updating restarts Zendry. Save or clear what is in the list first.",
                              "Actualizar reinicia Zendry. Primero guarda o quita lo que hay en la lista."};
const Phrase available{"Zendry %@ is available", "Zendry %@ est\u00E1 disponible"};
const Phrase reminderWhileBusy{"Updating restarts Zendry. Finish or save what is in the list first.",
                               "Actualizar reinicia Zendry. Primero termina o guarda lo que hay en la lista."};
const Phrase reminderRestarts{"Updating restarts Zendry.", "Actualizar reinicia Zendry."};
const Phrase update{"Update", "Actualizar"};

}  // namespace

UpdateControl::UpdateControl(const UpdateActivity& activity, bool busy, const std::optional<UpdateProgress>& progress,
                             Language language) {
    switch (activity.kind()) {
        case UpdateActivity::Kind::idle:
            return;
        case UpdateActivity::Kind::waiting: {
            // waitingVersion has a value only in the waiting state, so this dereference relies on
            // the case label. A busy queue disables the pill and fills in the reason.
            Pill p{updateTo.text({*activity.waitingVersion()}, language), !busy, std::nullopt, std::nullopt};
            if (busy) p.reason = restartWhileBusy.text(language);
            pill = p;
            return;
        }
        case UpdateActivity::Kind::installing:
            // An update can be installing before any progress exists; the pill then has a general
            // title and no bar value.
            if (!progress) {
                pill = Pill{UpdateProgress::installingTitle(language), false, std::nullopt, std::nullopt};
                return;
            }
            // An indeterminate bar gets no number, even in the installing phase, where the
            // fraction is already 1.
            pill = Pill{progress->title(language), false, std::nullopt,
                        progress->isIndeterminate() ? std::nullopt : std::optional(progress->fraction())};
            return;
    }
}

std::string UpdateReminder::title(Language language) const {
    return version ? available.text({*version}, language) : std::string();
}

// Title and detail are both empty without a version, in step with isVisible.
std::string UpdateReminder::detail(Language language) const {
    if (!version) return {};
    return (busy ? reminderWhileBusy : reminderRestarts).text(language);
}

std::string UpdateReminder::actionTitle(Language language) { return update.text(language); }

}  // namespace zendry

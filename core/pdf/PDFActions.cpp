/*
 * Searches a PDF's object table for actions and decides from their types whether the document must
 * be refused. One pass finds which entries are open actions, a second walks each entry and fills
 * two lists, one for open actions with their chains and one for the other actions. The refusal is
 * then judged from these lists alone. The two single-list functions each repeat the whole walk, so
 * a caller needing both lists does better with collectActionTypes.
 */
#include "core/pdf/PDFActions.hpp"

#include <deque>
#include <set>

namespace zendry::pdfactions {

using nlohmann::json;

namespace {

// An action dictionary from a value: a map itself, or the dictionary of the entry a text ending with
// " R" names.
const json* actionDictionary(const PDFObjectTable& objects, const json& value) {
    if (value.is_object()) return &value;
    if (!value.is_string() || !pdfobjects::endsWithReference(value.get_ref<const std::string&>())) return nullptr;
    const json* entry = pdfobjects::entry(objects, value.get_ref<const std::string&>());
    return entry ? pdfobjects::dictionary(*entry) : nullptr;
}

class Walk {
public:
    explicit Walk(const PDFObjectTable& objects) : objects_(objects) {}

    ActionTypes run() {
        // The targets are gathered before the walk because an open action's entry may come earlier
        // in the table than the entry that refers to it.
        std::set<std::string> openActionKeys;
        for (const auto& [key, entry] : objects_.items()) {
            const json* dict = pdfobjects::dictionary(entry);
            if (const std::string* target = dict ? pdfobjects::text(*dict, "/OpenAction") : nullptr)
                openActionKeys.insert(pdfobjects::entryKey(*target));
        }
        for (const auto& [key, entry] : objects_.items()) walk(entry, openActionKeys.contains(key));
        // Moves the lists out, so a Walk serves for one run.
        return std::move(found_);
    }

private:
    const PDFObjectTable& objects_;
    ActionTypes found_;

    // Adds nothing when the value leads to no dictionary or the dictionary has no /S text. The
    // same action may be added twice, as when an inline /A action also carries /Type /Action;
    // refusal only asks which types occur, so repeats do not matter.
    void addTypeOf(const json& value, std::vector<std::string>& into) {
        const json* action = actionDictionary(objects_, value);
        if (const std::string* type = action ? pdfobjects::text(*action, "/S") : nullptr) into.push_back(*type);
    }

    // Recursion follows the JSON nesting only, which the export's parse has bounded.
    void walk(const json& value, bool openAction) {
        if (value.is_array()) {
            for (const json& element : value) walk(element, false);
            return;
        }
        if (!value.is_object()) return;
        // Only the open action's own type is held back. Its /Next is still handled below, so an
        // open /GoTo followed by /URI gives opening [/GoTo, /URI] and types [/URI].
        if (!openAction) {
            const std::string* type = pdfobjects::text(value, "/Type");
            const std::string* subtype = pdfobjects::text(value, "/S");
            if (type && *type == "/Action" && subtype) found_.types.push_back(*subtype);
        }
        if (const json* action = pdfobjects::member(value, "/A"); action && !action->is_array())
            addTypeOf(*action, found_.types);
        // An array here is a destination to show, not an action.
        if (const json* open = pdfobjects::member(value, "/OpenAction"); open && !open->is_array()) chain(*open);
        if (const json* next = pdfobjects::member(value, "/Next")) {
            if (next->is_array())
                for (const json& element : *next) addTypeOf(element, found_.types);
            else
                addTypeOf(*next, found_.types);
        }
        if (const json* additional = pdfobjects::member(value, "/AA")) {
            if (const json* actions = actionDictionary(objects_, *additional))
                for (const json& action : *actions) addTypeOf(action, found_.types);
        }
        // The mark passes through "value" so that an entry marked in run keeps it for the object
        // held under that key; other keys clear it. Without it an open /GoTo would land in types
        // and refusal would no longer let it pass.
        for (const auto& [key, member] : value.items())
            walk(member, key == "/OpenAction" ? true : key == "value" ? openAction : false);
    }

    // The open action and its /Next chain; each reference once, so cycles end.
    void chain(const json& start) {
        // The pointers lead into the table, which stays unchanged during the walk.
        std::deque<const json*> queue{&start};
        std::set<std::string> seen;
        while (!queue.empty()) {
            const json* item = queue.front();
            queue.pop_front();
            // Only references are remembered. Inline dictionaries nest finitely, so a cycle has to
            // pass through a reference: if "5 0 R" names itself as /Next, its second turn is
            // skipped.
            if (item->is_string() && !seen.insert(item->get<std::string>()).second) continue;
            const json* action = nullptr;
            if (item->is_object())
                action = item;
            else if (item->is_string() && pdfobjects::endsWithReference(item->get_ref<const std::string&>()))
                action = actionDictionary(objects_, *item);
            if (!action) continue;
            if (const std::string* type = pdfobjects::text(*action, "/S")) found_.opening.push_back(*type);
            if (const json* next = pdfobjects::member(*action, "/Next")) {
                if (next->is_array())
                    for (const json& element : *next) queue.push_back(&element);
                else
                    queue.push_back(next);
            }
        }
    }
};

}  // namespace

ActionTypes collectActionTypes(const PDFObjectTable& objects) {
    if (!objects.is_object()) return {};
    return Walk(objects).run();
}

std::vector<std::string> types(const PDFObjectTable& objects) { return collectActionTypes(objects).types; }
std::vector<std::string> opening(const PDFObjectTable& objects) { return collectActionTypes(objects).opening; }

std::optional<refusals::PDFFeature> refusal(const PDFObjectTable& objects) {
    const ActionTypes found = collectActionTypes(objects);
    for (const std::string& type : found.opening)
        if (type != "/GoTo") return refusals::PDFFeature::automaticActions;
    bool links = false;
    for (const std::string& type : found.types) {
        if (type == "/URI") continue;
        if (refusals::pdffeature::fromAction(type) == refusals::PDFFeature::automaticActions) return refusals::PDFFeature::automaticActions;
        // Noted rather than returned at once, since a later type may still call for
        // automaticActions, which takes precedence.
        links = true;
    }
    return links ? std::optional(refusals::PDFFeature::pageLinks) : std::nullopt;
}

}  // namespace zendry::pdfactions

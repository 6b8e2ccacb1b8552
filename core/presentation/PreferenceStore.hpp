#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zendry {

// The user's preferences as the rules read and write them: any JSON value under a text key. The application
// provides the store on its settings; tests use `MemoryPreferenceStore`.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    // None when nothing is stored under the key.
    virtual std::optional<nlohmann::json> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, nlohmann::json value) = 0;
    // Writes what was set where another process reads it; a store that keeps nothing outside does nothing.
    virtual void sync() {}
};

class MemoryPreferenceStore final : public PreferenceStore {
public:
    std::optional<nlohmann::json> value(std::string_view key) const override {
        auto found = values_.find(std::string(key));
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }
    void setValue(std::string_view key, nlohmann::json value) override { values_[std::string(key)] = std::move(value); }

private:
    std::map<std::string, nlohmann::json> values_;
};

}  // namespace zendry

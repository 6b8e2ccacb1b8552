#pragma once

#include <optional>
#include <string>

namespace zendry {

// What the update framework reported.
struct UpdateEvent {
    enum class Kind { found, attended, downloadStarted, noUpdateFound, installAborted, sessionFinished };

    Kind kind = Kind::noUpdateFound;
    std::string version;  // of `found` only

    static UpdateEvent found(std::string version) { return {Kind::found, std::move(version)}; }
    static UpdateEvent attended() { return {Kind::attended, {}}; }
    static UpdateEvent downloadStarted() { return {Kind::downloadStarted, {}}; }
    static UpdateEvent noUpdateFound() { return {Kind::noUpdateFound, {}}; }
    static UpdateEvent installAborted() { return {Kind::installAborted, {}}; }
    static UpdateEvent sessionFinished() { return {Kind::sessionFinished, {}}; }

    bool operator==(const UpdateEvent&) const = default;
};

// The update wrapper's state.
class UpdateActivity {
public:
    enum class Kind { waiting, idle, installing };

    static UpdateActivity waiting(std::string version) { return {Kind::waiting, std::move(version)}; }
    static UpdateActivity idle() { return {Kind::idle, {}}; }
    static UpdateActivity installing() { return {Kind::installing, {}}; }

    Kind kind() const { return kind_; }
    // The queue takes no files while an update installs.
    bool acceptsFiles() const { return kind_ != Kind::installing; }
    std::optional<std::string> waitingVersion() const {
        return kind_ == Kind::waiting ? std::optional(version_) : std::nullopt;
    }

    // The next state after a framework event; an installing update is only left when it ends or fails.
    UpdateActivity applying(const UpdateEvent& event) const;

    bool operator==(const UpdateActivity&) const = default;

private:
    UpdateActivity(Kind kind, std::string version) : kind_(kind), version_(std::move(version)) {}
    Kind kind_;
    std::string version_;  // empty unless waiting
};

}  // namespace zendry

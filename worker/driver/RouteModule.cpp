#include "worker/driver/RouteModule.hpp"

#include "base/ZendryError.hpp"
#include "core/files/DiskSpace.hpp"
#include "worker/driver/ToolLookup.hpp"

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace zendry::routemodule {

namespace {

// A system error thrown again with the sentence it had, not the standard "<text>: <reason>".
class RelayedSystemError : public std::system_error {
public:
    RelayedSystemError(int error, std::string text)
        : std::system_error(error, std::generic_category()), text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// Thrown for a failure that was no std::exception, so that the worker's handlers treat it as before.
struct UnknownFailure {};

[[noreturn]] void unavailable(const std::string& sentence) { throw ZendryError(sentence); }

}  // namespace

RouteFailure capture(const std::exception_ptr& failure) {
    RouteFailure out;
    out.outOfSpace = diskspace::isOutOfSpace(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const ZendryError& error) {
        out.kind = RouteFailure::Kind::zendry;
        out.text = error.what();
    } catch (const std::system_error& error) {
        const auto& category = error.code().category();
        out.kind = category == std::generic_category() || category == std::system_category()
                       ? RouteFailure::Kind::system
                       : RouteFailure::Kind::other;
        out.errorNumber = error.code().value();
        out.text = error.what();
    } catch (const std::exception& error) {
        out.kind = RouteFailure::Kind::other;
        out.text = error.what();
    } catch (...) {
        out.kind = RouteFailure::Kind::unknown;
    }
    return out;
}

void rethrow(const RouteFailure& failure) {
    if (failure.outOfSpace) throw RelayedSystemError(ENOSPC, failure.text);
    switch (failure.kind) {
    case RouteFailure::Kind::zendry:
        throw ZendryError(failure.text);
    case RouteFailure::Kind::system:
        throw RelayedSystemError(failure.errorNumber, failure.text);
    case RouteFailure::Kind::other:
        throw std::runtime_error(failure.text);
    case RouteFailure::Kind::unknown:
        break;
    }
    throw UnknownFailure{};
}

void* entry(const char* name, const char* symbol, const std::string& missing) {
    static std::mutex lock;
    static std::map<std::string, void*> loaded;
    const std::lock_guard<std::mutex> hold(lock);
    if (const auto found = loaded.find(name); found != loaded.end()) return found->second;

    const std::filesystem::path& folder = toollookup::ownFolder();
    if (folder.empty()) unavailable(missing);
    // An absolute path: the loader searches no other place.
    const std::filesystem::path module = folder / name;
    // Every symbol is bound now, so that a module that does not fit fails here and not halfway through a
    // route; the module stays loaded until the worker exits.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        std::fprintf(stderr, "%s\n", reason ? reason : module.c_str());
        unavailable(missing);
    }
    void* function = ::dlsym(handle, symbol);
    if (!function) {
        std::fprintf(stderr, "%s: no %s\n", module.c_str(), symbol);
        unavailable(missing);
    }
    loaded.emplace(name, function);
    return function;
}

void check(int status, const RouteFailure& failure, const char* name, const std::string& missing) {
    if (status == 0) return;
    if (status == 1) rethrow(failure);
    std::fprintf(stderr, "%s: built for another worker\n", name);
    unavailable(missing);
}

}  // namespace zendry::routemodule

#include "core/presentation/UpdateActivity.hpp"

namespace zendry {

UpdateActivity UpdateActivity::applying(const UpdateEvent& event) const {
    using E = UpdateEvent::Kind;
    switch (event.kind) {
        case E::found:
            return kind_ == Kind::installing ? *this : waiting(event.version);
        case E::downloadStarted:
            return installing();
        case E::attended:
        case E::noUpdateFound:
            return kind_ == Kind::installing ? *this : idle();
        case E::installAborted:
        case E::sessionFinished:
            // A found update stays on offer when its session ends without installing.
            return kind_ == Kind::waiting ? *this : idle();
    }
    return *this;
}

}  // namespace zendry

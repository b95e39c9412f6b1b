#pragma once

// The Cleaner keeps nothing that must not outlive it: the program may always end.

#include "core/leave_guard.h"

namespace qivo {

class CleanerLeaveGuard final : public LeaveGuard {
public:
    void requestLeave(std::function<void(bool)> decided) override { decided(true); }
    void discard() override {}
};

}  // namespace qivo

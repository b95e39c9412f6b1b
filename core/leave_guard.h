#pragma once

// What the program asks its edition before it ends. The window and the process entry hold one
// and never reach into an edition's model: the Cleaner's guard lets the program go at once, the
// Converter's asks its model whether unsaved results may go.

#include <functional>

namespace qivo {

class LeaveGuard {
public:
    virtual ~LeaveGuard() = default;

    // The window is up: what the edition does once at launch.
    virtual void launched() {}

    // Whether the program may end. `decided` is called exactly once: before this returns when
    // nobody needs to be asked, else when the user answered. true: go (what must not outlive
    // the program is already gone); false: stay.
    virtual void requestLeave(std::function<void(bool)> decided) = 0;

    // Whether work runs that a termination signal ends without asking: work whose results
    // are temporary anyway, while the sender of the signal (the desktop ending, `kill`) waits
    // for nobody's answer.
    virtual bool interruptible() const { return false; }

    // The program ends whatever anyone answered: discard what must not outlive it, now.
    virtual void discard() = 0;
};

}  // namespace qivo

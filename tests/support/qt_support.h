#pragma once

// For tests of the models: an offscreen QGuiApplication for the whole test binary, and waits
// that run the event loop and fail the test when they time out.

#include <functional>

namespace qivo::test {

// Runs the main thread's event loop until `condition` holds; false when `timeoutMs` passed first.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);

// Runs the event loop for about `ms` milliseconds.
void spin(int ms);

}  // namespace qivo::test

#pragma once

// Failures that leave the engine are sentences for the user: ours (Issue) and the platform's
// (PlatformError, naming the item) pass as they are, and anything a library throws on its own
// becomes a sentence too, so that no "std::bad_alloc" ever reaches a row's status.

#include <exception>
#include <new>

#include "core/helpers.h"
#include "platform/system.h"

namespace qivo {

// Runs `work`; a failure without a sentence of its own becomes `fallback`, or the sentence for
// memory that ran out.
template <typename Work>
auto readable(Work work, const char* fallback) {
    try {
        return work();
    } catch (const Issue&) {
        throw;
    } catch (const platform::PlatformError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw issue("There is not enough memory to convert this file.");
    } catch (const std::exception&) {
        throw issue(fallback);
    }
}

}  // namespace qivo

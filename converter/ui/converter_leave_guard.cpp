#include "converter/ui/converter_leave_guard.h"

#include <exception>

#include "converter/engine/result_session.h"

namespace qivo {

void ConverterLeaveGuard::launched() {
    try {
        // Making a session sweeps the abandoned ones; its own fresh folder goes at once.
        ResultSession session;
        session.cleanup();
    } catch (const std::exception&) {
        // Nothing to tell: the next session made for a conversion reports its own failure.
    }
}

void ConverterLeaveGuard::requestLeave(std::function<void(bool)> decided) {
    if (m_model)
        m_model->askToLeave(std::move(decided));
    else
        decided(true);
}

bool ConverterLeaveGuard::interruptible() const {
    return m_model && m_model->converting();
}

void ConverterLeaveGuard::discard() {
    if (m_model)
        m_model->clearResults();
}

}  // namespace qivo

#pragma once

// The Converter's way out: unsaved results are the user's to keep or let go, so leaving asks
// the model (which shows its question in the window); at launch, the session folders that
// ended processes left behind are swept.

#include <QPointer>

#include "converter/ui/converter_model.h"
#include "core/leave_guard.h"

namespace qivo {

class ConverterLeaveGuard final : public LeaveGuard {
public:
    explicit ConverterLeaveGuard(ConverterModel& model) : m_model(&model) {}

    void launched() override;
    void requestLeave(std::function<void(bool)> decided) override;
    bool interruptible() const override;
    void discard() override;

private:
    QPointer<ConverterModel> m_model;
};

}  // namespace qivo

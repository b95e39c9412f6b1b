#pragma once

// Open panels for tests: answers from a script, and a record of every panel that was asked for.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace qivo::test {

class ScriptedDialogs final : public platform::Dialogs {
public:
    std::vector<platform::OpenPanelRequest> panels;
    std::deque<platform::PanelAnswer> panelAnswers;  // when empty: cancel
    // Panels answer at once unless held: a held panel stays open, as one the user is still
    // looking at, until answerHeldPanel() answers it from the script.
    bool holdPanels = false;

    void openPanel(const platform::OpenPanelRequest& request,
                   platform::PanelAnswered answered) override {
        panels.push_back(request);
        if (holdPanels)
            m_held.push_back(std::move(answered));
        else
            answered(nextPanelAnswer());
    }

    // Answers the oldest held panel; false when none is open.
    bool answerHeldPanel() {
        if (m_held.empty())
            return false;
        platform::PanelAnswered answered = std::move(m_held.front());
        m_held.pop_front();
        answered(nextPanelAnswer());
        return true;
    }

    size_t heldPanels() const { return m_held.size(); }

private:
    platform::PanelAnswer nextPanelAnswer() {
        if (panelAnswers.empty())
            return std::nullopt;
        platform::PanelAnswer answer = panelAnswers.front();
        panelAnswers.pop_front();
        return answer;
    }

    std::deque<platform::PanelAnswered> m_held;
};

// Installs a fresh ScriptedDialogs as the process-wide dialogs and returns it.
ScriptedDialogs& installScriptedDialogs();

}  // namespace qivo::test

#pragma once

// Dialogs for tests: answers from a script, and a record of everything that was asked.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace qivo::test {

class ScriptedDialogs final : public platform::Dialogs {
public:
    std::vector<platform::AlertRequest> alerts;
    std::vector<platform::OpenPanelRequest> panels;
    std::deque<int> alertAnswers;  // when empty, alerts answer the first button
    std::deque<std::optional<std::vector<std::string>>> panelAnswers;  // when empty: cancel

    int alert(const platform::AlertRequest& request) override {
        alerts.push_back(request);
        if (alertAnswers.empty())
            return platform::firstButton;
        int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }

    std::optional<std::vector<std::string>> openPanel(
        const platform::OpenPanelRequest& request) override {
        panels.push_back(request);
        if (panelAnswers.empty())
            return std::nullopt;
        auto answer = panelAnswers.front();
        panelAnswers.pop_front();
        return answer;
    }
};

// Installs a fresh ScriptedDialogs as the process-wide dialogs and returns it.
ScriptedDialogs& installScriptedDialogs();

}  // namespace qivo::test

#pragma once

// What the Converter model's tests share: scripted panels instead of real ones, a private
// folder for the inputs, every run's thread finished before the next test, the rows' status
// texts and answers to the model's questions.

#include <gtest/gtest.h>

#include <QStringList>
#include <QThreadPool>

#include "converter/ui/converter_model.h"
#include "tests/support/qt_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_support.h"

namespace qivo::test {

class ConverterRunFixture : public ::testing::Test {
protected:
    void SetUp() override { dialogs = &installScriptedDialogs(); }
    void TearDown() override {
        QThreadPool::globalInstance()->waitForDone();
        spin(10);
    }

    void waitIdle(ConverterModel& model) {
        ASSERT_TRUE(waitUntil([&] { return !model.busy(); })) << "the run did not end";
    }

    static QStringList statuses(const ConverterModel& model) {
        QStringList list;
        for (const auto& row : model.files())
            list.push_back(rowStatusText(row.state));
        return list;
    }

    // The buttons of "Save your converted files?", in order.
    enum LeaveButton { saveResults, discardPreviews, cancelLeaving };

    // Answers the question the model must be asking now with `button`.
    static void answer(ConverterModel& model, int button) {
        ASSERT_TRUE(model.asking()) << "no question is open";
        model.answer(button);
        EXPECT_FALSE(model.asking());
    }

    static std::string questionTitle(const ConverterModel& model) {
        const auto asked = model.question();
        return asked ? asked->title : std::string();
    }

    TempFolder place;
    ScriptedDialogs* dialogs = nullptr;
};

}  // namespace qivo::test

#pragma once

// What the Converter model's tests share: scripted dialogs instead of real ones, a private
// folder for the inputs, every run's thread finished before the next test, and the rows'
// status texts.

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
            list.push_back(row.status);
        return list;
    }

    TempFolder place;
    ScriptedDialogs* dialogs = nullptr;
};

}  // namespace qivo::test

/*
 * Checks the scan's small value types: ScanControl's one-way cancel flag, an empty ScanReport, and
 * Finding's random id and plain accessors. Two findings built from identical arguments must still
 * get different ids.
 */
#include "cleaner/engine/finding.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using namespace qivo;

TEST(ScanControl, StopIsOneWayAndSeenByOtherThreads) {
    auto control = std::make_shared<ScanControl>();
    EXPECT_FALSE(control->isCancelled());
    std::thread stopper([control] { control->cancel(); });
    stopper.join();
    EXPECT_TRUE(control->isCancelled());
    control->cancel();
    EXPECT_TRUE(control->isCancelled());
}

TEST(ScanReport, StartsEmpty) {
    ScanReport report;
    EXPECT_TRUE(report.items.empty());
    EXPECT_EQ(report.skipped, 0);
}

TEST(Finding, EveryFindingGetsItsOwnRandomId) {
    Finding a("/home/u/Library/Caches/x", "App caches", "r", false, 4096, "sig", 1.5, 7, false);
    Finding b("/home/u/Library/Caches/x", "App caches", "r", false, 4096, "sig", 1.5, 7, false);
    EXPECT_NE(a.id(), b.id());
    EXPECT_NE(a.id().text(), b.id().text());
    // The pattern is a version-4 UUID: 4 as version digit, 8, 9, a or b as variant.
    EXPECT_TRUE(std::regex_match(
        a.id().text(),
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << a.id().text();
    EXPECT_EQ(a.url(), "/home/u/Library/Caches/x");
    EXPECT_EQ(a.name(), "x");
    EXPECT_EQ(a.size(), 4096);
    EXPECT_EQ(a.inode(), 7u);
    EXPECT_DOUBLE_EQ(a.modified(), 1.5);
}

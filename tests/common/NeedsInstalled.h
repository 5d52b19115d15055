#pragma once

// What scripts/install-deps installs (the office, WordNet's database, gzip
// and tar, openbox, the X libraries), a test may go without only where
// whoever runs the tests says so, on a machine set up without them
// (THINKWEB_TESTS_MAY_SKIP=1). Elsewhere, CI included, such a test fails.

#include <QtGlobal>
#include <gtest/gtest.h>
#include <iostream>

namespace TestSupport {

inline bool mayGoWithoutTools()
{
    return qEnvironmentVariableIntValue("THINKWEB_TESTS_MAY_SKIP") == 1;
}

// One row of a table left out for want of `why`: said where the run allows
// it, else a failure; the other rows go on either way.
inline void rowNeedsInstalled(const char *why)
{
    if (mayGoWithoutTools())
        std::cerr << "[  SKIPPED ] a row: " << why << '\n';
    else
        ADD_FAILURE() << why << " (THINKWEB_TESTS_MAY_SKIP=1 skips it where that is meant)";
}

} // namespace TestSupport

// Ends the test for want of `why`: skipped where the run allows it, else failed.
#define NEEDS_INSTALLED(why)                                                                       \
    do {                                                                                           \
        if (TestSupport::mayGoWithoutTools())                                                      \
            GTEST_SKIP() << why;                                                                   \
        FAIL() << why << " (THINKWEB_TESTS_MAY_SKIP=1 skips it where that is meant)";              \
    } while (false)

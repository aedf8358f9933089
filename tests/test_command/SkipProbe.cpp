// Cases the no-skip check of the test command is tried on: run only by no_skips.sh, one filter at
// a time, never as a suite of their own.

#include <gtest/gtest.h>

#include "support/TestSupport.h"

TEST(Probe, Runs) { SUCCEED(); }

TEST(Probe, SkipsBare) { GTEST_SKIP() << "skipped without the helper"; }

TEST(Probe, SkipsWhereItsToolIsMissing) { NUV_SKIP("the probe's tool is missing"); }

/*
 * Passes whenever this code, with platform/machine.h included, compiles and links.
 */
#include <gtest/gtest.h>

#include "platform/machine.h"

TEST(Clock, Placeholder) { SUCCEED(); }

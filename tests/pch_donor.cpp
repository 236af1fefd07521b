// The program that makes the test programs' shared precompiled header (cmake/vesk.cmake); it
// has no tests of its own.
#include <gtest/gtest.h>

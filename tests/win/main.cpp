// Runs the tests, or, when started by a test as a child process, the one
// action whose end of the process that test watches.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "child_process.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) return RunChildAction(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

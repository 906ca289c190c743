// The main of test programs whose code under test starts plain threads that
// are never joined (the core's event tap and its watchdog): it ends as the
// core itself does, without static destructors, so such a thread still
// running can't log through a logger or read a desk already torn down;
// quick_exit runs the handlers registered for it, as the core's does. Each
// fixture removes its own temporary folders before this point.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::quick_exit(status);
}

// A stand-in core as far as its single-instance socket goes: takes the
// socket in its TMPDIR with the core's own code, says "held" on standard
// output, and holds it until its standard input closes. Started with the
// HOME of the core it plays, so what the system tells of the process that
// listens on the socket is what it tells of such a core.
#include <unistd.h>

#include <cstdio>

#include "mac/single_instance/single_instance.hpp"

int main() {
  auto guard = pondrel::mac::single_instance::acquire_single_instance("core");
  if (!guard) return 1;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  char byte = 0;
  while (::read(0, &byte, 1) > 0) {
  }
  return 0;
}

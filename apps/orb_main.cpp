/*
 * Runs the demo with music off; its result is the exit code.
 */
#include <cstdio>

#include "driver/demo.h"

int main() {
  platform::Machine machine;
  driver::Demo demo(machine, {.music = false});
  return demo.Run();
}

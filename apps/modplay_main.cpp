/*
 * Prints that modplay is not built yet and returns 1.
 */
#include <cstdio>

int main() {
  std::fprintf(stderr, "modplay: not built yet\n");
  return 1;
}

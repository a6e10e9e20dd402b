#include <cstdio>

int main() {
  std::puts("The window is not built yet; use lithophane-gcode --help.");
  return 0;
}

#include <cstdio>

int main() {
  std::puts("usage: lithophane-gcode [options] PICTURE OUTPUT");
  return 0;
}

// PELMOR: the entry of the program (being built).
#include <cstdio>

int main() {
  std::fputs("\r pelmor [-da/s] [-f<filename>] [-g] [-o] [-r<number>] [-s<number>] [-tn/u]\n", stderr);
  return 0;
}

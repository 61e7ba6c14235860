/* The example product's program: prints a greeting. */
#include <stdio.h>

int main(void) {
  puts("Voxa Demo 1.0");
  return 0;
}

/* Run once after installation: writes the log file named by its argument,
   so that a test can see it ran with the expanded installation directory. */
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  FILE* log = fopen(argv[1], "w");
  if (!log) return 1;
  fputs("first run done\n", log);
  fclose(log);
  return 0;
}

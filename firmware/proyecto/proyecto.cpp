// The talking alarm clock.
#include "common_types.h"
#include "cpu.h"

int main(void) {
  for (;;) port::relax();
}

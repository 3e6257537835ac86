// s3cev40: the board emulator's command line (headless front end). Every
// option and scenario command comes from the front-end registry.
#include "frontend/headless.h"
#include "frontend/registry.h"

int main(int argc, char** argv) {
  emu::FrontendRegistry reg;
  emu::register_all_frontends(reg);
  return emu::headless_main(argc, argv, reg);
}

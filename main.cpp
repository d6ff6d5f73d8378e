// rollwise: roll an installed Flatpak application back to an earlier build.
#include "cmd/root.h"

int main(int argc, char* argv[]) {
  rollwise::Execute(argc, argv);
  return 0;
}

/*
 * Entry point: hands over to lib::run, which ends the process itself.
 */
#include "lib/run.h"

int main() {
  lib::run();
}

/*
 * Hands argc and argv to runProcess and exits with whatever status it returns.
 */
#include "cli/main.h"

int main(int argc, char** argv) { return sorvik::runProcess(argc, argv); }

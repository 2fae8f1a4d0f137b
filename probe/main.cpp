/*
 * Runs the probe and hands its result back as exit status.
 */
#include "probe/probe.h"

int main() { return vex::probe::RunProbe(); }

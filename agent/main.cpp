/*
 * Hands the command line to RunAgent, whose result becomes the exit code.
 */
#include "agent/agent_loop.h"

int main(int argc, char** argv) { return vex::RunAgent(argc, argv); }

#pragma once

// Runs the desktop station: start-up in its fixed order, the message loop,
// and the orderly close. Returns the process exit code.
int RunStation(int argc, char** argv);

// The emulator console command ("emu"): text commands to an emulator's console port.
#pragma once

#include <string>

// Sends words 1.. of argv, joined by blanks, to the console of serial "emulator-PORT" and appends the console's
// answer to out; 0 on success, 1 on failure.
int adb_send_emulator_command(int argc, const char** argv, const char* serial, std::string& out);

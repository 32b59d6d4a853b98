// The test setting that shortens the libraries' waits.
#pragma once

// Environment variable that scales the libraries' pauses and time-outs in percent from 1 to 99 (end-to-end tests
// shorten them); any other value leaves them whole.
constexpr char kWaitPercentEnvironment[] = "TAVRO_TEST_WAIT_PERCENT";
// The percentage the variable names, or 100.
int TestWaitPercent();
// A wait in milliseconds scaled by that percentage; a wait above 0 stays at least 1, one of 0 or less is kept.
int TestWaitMs(int ms);
// A wait in seconds scaled by that percentage, at least 1.
int TestWaitSeconds(int seconds);

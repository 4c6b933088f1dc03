#pragma once
// What a failed window test leaves for whoever looks into it: the screen as the
// test ended, before the program it started is closed, and the
// simulator's call log when the test kept one. Both go to the build's
// tests/window/failures/ folder, named after the test.

#include <string>

// Saves the evidence when the running test has failed; does nothing otherwise.
void SaveFailureEvidence(const std::string& callLog);

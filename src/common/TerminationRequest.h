#pragma once
// The user's request to end the program (a termination signal). Recorded from a signal handler, read anywhere.

// Counts one request; returns how many there have been, this one included. Async-signal-safe.
int RequestTermination();
bool TerminationRequested();

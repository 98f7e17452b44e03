// Signal pacing: a 20 ms ITIMER_REAL (SIGALRM) and the kernel's SIGIO are only
// counted by the handler; the main flow turns changed counts into XF_TIMER and
// XF_SIGIO when the queue has run empty.
#pragma once

// Period of the pacing timer, in microseconds (first expiry and repeat).
constexpr long FMESSAGE_SIGNAL_PERIOD_US = 20000;

// Ignores SIGPIPE, installs the counting handler for SIGIO and SIGALRM, arms
// the 20 ms timer and takes the counters as checked (called by the first fmessage_start).
void fmessage_signal_start();
// Disarms the timer, then restores SIGALRM's default action and leaves SIGIO
// ignored (called by the last fmessage_stop).
void fmessage_signal_stop();
// The only code run in signal context: counts SIGIO and SIGALRM.
void fmessage_signal_handler(int sig);
// Posts XF_TIMER, then XF_SIGIO, for each counter changed since the last
// check; returns the number of messages posted (0, 1 or 2).
int fmessage_signal_check();

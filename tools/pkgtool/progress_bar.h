// A one-line progress bar on standard error, drawn only when standard error
// is a terminal and the work is long enough to be worth watching.
#pragma once

#include <cstdint>

// Starts a bar for total units of work; nothing is drawn when total is below
// min_total or standard error is not a terminal.
void progress_bar_start(const char* label, uint64_t total, uint64_t min_total);
// Redraws the bar at done units (only when the shown percentage changes).
void progress_bar_update(uint64_t done);
// Finishes the line, if a bar was drawn.
void progress_bar_end();
// Ends a drawn bar's line from a signal handler (async-signal-safe).
void progress_bar_end_from_signal();
// Ends the bar's line so that a message can be printed; the next update
// draws the bar again below it.
void progress_bar_interrupt();

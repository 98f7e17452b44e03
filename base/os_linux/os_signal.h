// Process signals: SIGINT and SIGTERM become the flag signal_exit instead of
// ending the process, and a broken pipe becomes an error instead of a signal.
#pragma once

#include <pthread.h>
#include <csignal>

// 0 after os_signal_start; 1 once SIGINT or SIGTERM arrived. Written only by
// the handler; re-read by the main flow after every sleep.
extern volatile sig_atomic_t signal_exit;
// Broadcast (by os_signal_wait, in thread context) once signal_exit is 1;
// wait on it with signal_event_mutex and signal_exit as the predicate.
extern pthread_cond_t signal_event;
extern pthread_mutex_t signal_event_mutex;

// Clears signal_exit, prepares the wake-up, handles SIGINT/SIGTERM, ignores SIGPIPE.
void os_signal_start();
// Sets signal_exit on SIGINT/SIGTERM and wakes os_signal_wait; signal-safe.
void os_signal_handler(int sig);
// Restores the default SIGINT, SIGTERM and SIGPIPE actions and releases the wake-up.
void os_signal_stop();
// Sleeps until signal_exit is 1 or timeout_ms passes (-1: no limit); returns
// signal_exit. Any number of threads may wait at once; on an exit request it
// also broadcasts signal_event.
int os_signal_wait(int timeout_ms);

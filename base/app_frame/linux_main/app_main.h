// Program frame of the agent: the process entry `main` lives in app_main.cpp.
//
// `main` moves into the program's own directory, then splits into a
// supervising parent and a working child. The parent restarts the child
// whenever it ends and appends one line "MM-DD HH:MM:SS exit" to "log.txt"
// per end; SIGINT or SIGTERM to the parent forwards SIGTERM to the child it
// started and ends the parent. The child runs the message framework with the
// application's two hooks between its start and its stop.
//
// A child can hand one value to the children started after it (the hand-over
// below): the parent keeps it in memory it shares with its children, so it
// outlives any number of child restarts but never the parent, and is never
// written to disk.
#ifndef APP_MAIN_H
#define APP_MAIN_H

// Application hooks, defined by the program that links the frame.
// Called in the child once the message framework runs; arguments are main's.
void main_start(int argc, char** argv, char** envp);
// Called in the child after its loop has ended, before the framework stops.
void main_stop();
// Called first, in the program's directory, with main's arguments. Returns
// -1 to start the parent and its child, or the exit status to end with at
// once (for options that only answer, such as --help).
int main_command(int argc, char** argv);

// Hand-over between children: app_handover_set stores `value` (0: nothing to
// hand over) for every later child; app_handover_get returns what an earlier
// child stored, or 0. Only children call them; one aligned 64-bit store, so a
// child killed at any moment leaves either the old value or the new one.
void app_handover_set(long long value);
long long app_handover_get();

// SIGCHLD handler of the parent: counts child ends since the last fork.
void app_sigchld_handler(int sig);

#endif

// Program frame of the agent: the process entry `main` lives in app_main.cpp.
//
// `main` moves into the program's own directory, then splits into a
// supervising parent and a working child. The parent restarts the child
// whenever it ends and appends one line "MM-DD HH:MM:SS exit" to "log.txt"
// per end; SIGINT or SIGTERM to the parent forwards SIGTERM to the child it
// started and ends the parent. The child runs the message framework with the
// application's two hooks between its start and its stop.
#ifndef APP_MAIN_H
#define APP_MAIN_H

// Application hooks, defined by the program that links the frame.
// Called in the child once the message framework runs; arguments are main's.
void main_start(int argc, char** argv, char** envp);
// Called in the child after its loop has ended, before the framework stops.
void main_stop();

// SIGCHLD handler of the parent: counts child ends since the last fork.
void app_sigchld_handler(int sig);

#endif

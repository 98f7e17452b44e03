// The agent: listens on UDP port 9601 for alert datagrams and halts the host
// when an alert for its own device identifier carries a trigger code.
//
// One message target of the framework, run in the program frame's child.
// Configuration is read once from "config.inf", section "[ups]" (see
// settings.h). Every worker says on standard error what it runs with and
// what keeps it from acting; triggers, actions and their results go there
// too. A halt made pending by one worker is handed to the next through the
// frame, so a worker's death neither loses nor delays it.
#ifndef POWERWATCH_MAIN_H
#define POWERWATCH_MAIN_H

#include "fmessage.h"

// Message ids of the agent's target.
#define UPS_TIMER_SETUP (XF_TIMER + 0x100)     // bind attempt (timer, and one post at start)
#define UPS_TIMER_SHUTDOWN (XF_TIMER + 0x200)  // the halt delay has passed
#define UPS_SOCKET_UDP (XF_SOCKET + 0x100)     // the alert socket has a datagram

// Creates the target, reads config.inf and queues the first bind attempt.
// The arguments are not used.
void main_start(int argc, char** argv, char** envp);
// Destroys the target with its timers, socket watch and queued messages.
void main_stop();
// The target's handler: dispatches on msgid alone.
void ups_handle(void* who, UINT msgid, WPARAM wparam, LPARAM lparam);
// A UDP socket bound to the alert port; else -1 (no socket) or
// ALERT_SOCKET_NOT_BOUND, with the reason in *err.
#define ALERT_SOCKET_NOT_BOUND (-2)
int alert_socket_open(int* err);
// Opens and binds the alert socket and has it watched; `udp` stays -1 on failure.
void udp_setup();
// Reads one datagram, queues the next read, and judges the datagram.
void udp_read();

// The command line (hook of the frame): --check, --help, --version; no
// argument starts the agent (-1). Defined in command.cpp.
int main_command(int argc, char** argv);

#endif

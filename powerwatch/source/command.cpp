// The agent's command line: without arguments the frame starts the agent;
// --check, --help and --version answer and end.
#include <errno.h>
#include <limits.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "main.h"
#include "settings.h"

#ifndef POWERWATCH_VERSION
#define POWERWATCH_VERSION "unknown"
#endif

// Exit statuses of the command line.
static const int CHECK_WOULD_ACT = 0;   // --check: an alert for the uid would halt this host
static const int CHECK_WOULD_NOT = 1;   // --check: no alert could
static const int USAGE_ERROR = 2;

static void usage(FILE* out) {
  fprintf(out,
          "usage: powerwatch [--check | --help | --version]\n"
          "Without arguments, runs the UPS shutdown agent: it works in the directory of\n"
          "the path it was started by (the current directory when started by bare name),\n"
          "reads config.inf there, listens on UDP port 9601 and halts the host on a\n"
          "matching alert. It reports its settings and any problem on standard error.\n"
          "  --check    read config.inf as the agent would, print the settings and every\n"
          "             problem; exit 0 only when a matching alert would halt this host\n"
          "             (1 otherwise; the port must be free, so stop a running agent first)\n"
          "  --help     print this text\n"
          "  --version  print the version\n");
}

// Problem text when UDP port 9601 cannot be bound now, else empty.
static void port_problem(char* out, int n) {
  out[0] = 0;
  int err = 0;
  int s = alert_socket_open(&err);
  if (s >= 0) {
    close(s);
    return;
  }
  if (s != ALERT_SOCKET_NOT_BOUND) {
    snprintf(out, (size_t)n, "no UDP socket can be opened (%s)", strerror(err));
    return;
  }
  snprintf(out, (size_t)n, "UDP port 9601 cannot be bound (%s)%s", strerror(err),
           err == EADDRINUSE ? ": another process holds it (a running agent does) and gets the alerts" : "");
}

// Prints each "; "-separated problem on its own line.
static void print_problems(const char* problems) {
  const char* p = problems;
  while (*p) {
    const char* end = strstr(p, "; ");
    int n = end ? (int)(end - p) : (int)strlen(p);
    printf("problem: %.*s\n", n, p);
    if (!end) break;
    p = end + 2;
  }
}

static int check() {
  char dir[PATH_MAX];
  if (!getcwd(dir, sizeof(dir))) strcpy(dir, "(unknown directory)");
  AgentSettings s;
  settings_read("config.inf", &s);
  char text[1024];
  printf("directory: %s\n", dir);
  printf("settings: %s\n", settings_describe(&s, text, sizeof(text)));
  print_problems(s.problems);
  char port[256];
  port_problem(port, sizeof(port));
  if (port[0]) printf("problem: %s\n", port);
  if (s.deaf || port[0]) {
    printf("result: no alert would make this agent halt the host\n");
    return CHECK_WOULD_NOT;
  }
  printf("result: a matching alert would halt this host\n");
  return CHECK_WOULD_ACT;
}

int main_command(int argc, char** argv) {
  if (argc <= 1) return -1;
  const char* a = argv[1];
  if (argc == 2 && (!strcmp(a, "--help") || !strcmp(a, "-h"))) {
    usage(stdout);
    return 0;
  }
  if (argc == 2 && !strcmp(a, "--version")) {
    printf("powerwatch %s\n", POWERWATCH_VERSION);
    return 0;
  }
  if (argc == 2 && !strcmp(a, "--check")) return check();
  bool known = !strcmp(a, "--help") || !strcmp(a, "-h") || !strcmp(a, "--version") || !strcmp(a, "--check");
  fprintf(stderr, "powerwatch: unexpected argument '%s'\n", known ? argv[2] : a);
  usage(stderr);
  return USAGE_ERROR;
}

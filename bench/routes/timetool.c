/* Runs one tool and appends "<name> <nanoseconds>" to a log: the benchmark's stand-in for each program
 * the worker starts, so that the worker's own time can be told from its encoders'. Built once per tool
 * with -DTOOL_NAME, -DTOOL_PATH and -DTOOL_LOG; it adds well under a millisecond to each run. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static long long now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char** argv) {
    (void)argc;
    const long long start = now();
    argv[0] = (char*)TOOL_PATH;
    pid_t pid = vfork();
    if (pid < 0) return 127;
    if (pid == 0) {
        /* Stopped with the wrapper: the worker kills what it started at its limits. */
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execve(TOOL_PATH, argv, environ);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    const long long elapsed = now() - start;
    char line[256];
    const int n = snprintf(line, sizeof line, "%s %lld\n", TOOL_NAME, elapsed);
    const int log = open(TOOL_LOG, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log >= 0) {
        if (write(log, line, (size_t)n) < 0) {
        }
        close(log);
    }
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

/* A process that loads the library and changes the usage counter on command,
 * so that tests can run several such processes at once. It loads the library
 * with dlopen, to time the load and the unload.
 *
 * At start it prints "ready MICROSECONDS" (the time the load took). Commands
 * on standard input, one a line:
 *   add N       -> prints "RESULT VARIABLE" (the variable as it is after the call)
 *   add N K     -> K calls with N, then the K results, one a line
 *   fork N      -> a forked child adds N and exits normally; prints its result
 *   split IN OUT -> forks a child that goes on without exec, taking commands
 *                  from the FIFO IN and answering on the FIFO OUT (first
 *                  "ready PID"); prints "forked PID"
 *   ids         -> prints "UID EUID SECURE" (SECURE: 1 in a privileged process)
 *   daemon PATH -> forks a child that closes every descriptor, opens the
 *                  files PATH.0 to PATH.7 on 0 to 7 (as a daemon opens files
 *                  of its own), and exits
 *                  normally; prints "exited STATUS", or "hung" when the child
 *                  had not exited after 5 s (it is then killed)
 *   stderr      -> prints "open" or "closed": whether descriptor 2 is open
 * At end of input it unloads the library, prints "unloaded MICROSECONDS" and
 * exits. */
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

typedef int16_t (*SetUserCount)(int16_t *change);

static void *library;
static SetUserCount set_user_count;

static long long now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static int serve(FILE *in, FILE *out) {
    char line[4200], a[2048], b[2048];
    while (fgets(line, sizeof line, in) != NULL) {
        int change = 0, times = 0;
        int fields = sscanf(line, "add %d %d", &change, &times);
        if (sscanf(line, "fork %d", &change) == 1) {
            int pipe_fds[2];
            if (pipe(pipe_fds) != 0) return 2;
            pid_t child = fork();
            if (child == 0) {
                int16_t variable = (int16_t)change;
                int16_t result = set_user_count(&variable);
                if (write(pipe_fds[1], &result, sizeof result) != sizeof result) _exit(2);
                exit(0); /* unloads the library as a normal exit does */
            }
            int16_t result = 0;
            int status = 0;
            if (read(pipe_fds[0], &result, sizeof result) != sizeof result) return 2;
            waitpid(child, &status, 0);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            fprintf(out, "%d\n", result);
        } else if (sscanf(line, "split %2047s %2047s", a, b) == 2) {
            pid_t child = fork();
            if (child < 0) return 2;
            if (child == 0) {
                FILE *child_in = fopen(a, "r");
                FILE *child_out = child_in != NULL ? fopen(b, "w") : NULL;
                if (child_out == NULL) _exit(2);
                /* Let go of the parent's pipes, so that they end with it. */
                fclose(in);
                fclose(out);
                setvbuf(child_out, NULL, _IOLBF, 0);
                fprintf(child_out, "ready %d\n", (int)getpid());
                exit(serve(child_in, child_out));
            }
            fprintf(out, "forked %d\n", (int)child);
        } else if (sscanf(line, "daemon %2047s", a) == 1) {
            pid_t child = fork();
            if (child < 0) return 2;
            if (child == 0) {
                for (int fd = 0; fd < 64; ++fd)
                    close(fd);
                for (int fd = 0; fd < 8; ++fd) {
                    char name[2100];
                    snprintf(name, sizeof name, "%s.%d", a, fd);
                    if (open(name, O_RDWR | O_CREAT, 0600) != fd) _exit(3);
                }
                exit(0); /* unloads the library as a normal exit does */
            }
            int status = 0;
            long long deadline = now_us() + 5000000;
            while (waitpid(child, &status, WNOHANG) == 0 && now_us() < deadline)
                usleep(2000);
            if (waitpid(child, &status, WNOHANG) == 0) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                fprintf(out, "hung\n");
            } else {
                fprintf(out, "exited %d\n", status);
            }
        } else if (sscanf(line, "stderr%c", a) == 1 && a[0] == '\n') {
            fprintf(out, "%s\n", fcntl(2, F_GETFD) == -1 ? "closed" : "open");
        } else if (sscanf(line, "ids%c", a) == 1 && a[0] == '\n') {
            fprintf(out, "%d %d %d\n", (int)getuid(), (int)geteuid(), getauxval(AT_SECURE) != 0);
        } else if (fields == 1) {
            int16_t variable = (int16_t)change;
            int16_t result = set_user_count(&variable);
            fprintf(out, "%d %d\n", result, variable);
        } else if (fields == 2) {
            for (int i = 0; i < times; ++i) {
                int16_t variable = (int16_t)change;
                fprintf(out, "%d\n", set_user_count(&variable));
            }
        } else {
            fprintf(stderr, "counter_probe: bad command: %s", line);
            return 2;
        }
    }
    long long start = now_us();
    dlclose(library);
    fprintf(out, "unloaded %lld\n", now_us() - start);
    fflush(out);
    return 0;
}

int main(void) {
    setvbuf(stdout, NULL, _IOLBF, 0);
    long long start = now_us();
    library = dlopen(TARNOCK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "counter_probe: %s\n", dlerror());
        return 2;
    }
    set_user_count = (SetUserCount)dlsym(library, "SETUSERCOUNT");
    if (set_user_count == NULL) return 2;
    printf("ready %lld\n", now_us() - start);
    return serve(stdin, stdout);
}

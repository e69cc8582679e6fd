/* A process that has the library loaded and changes the usage counter on
 * command, so that tests can run several such processes at once.
 *
 * Commands on standard input, one a line:
 *   add N      -> prints "RESULT VARIABLE" (the variable as it is after the call)
 *   add N K    -> K calls with N, then the K results, one a line
 *   fork N     -> a forked child adds N and exits normally; prints its result
 * At end of input the process unloads the library normally and exits. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tarnock.h"

int main(void) {
    char line[128];
    setvbuf(stdout, NULL, _IOLBF, 0);
    printf("ready\n");
    while (fgets(line, sizeof line, stdin) != NULL) {
        int change = 0, times = 0;
        int fields = sscanf(line, "add %d %d", &change, &times);
        if (sscanf(line, "fork %d", &change) == 1) {
            int pipe_fds[2];
            if (pipe(pipe_fds) != 0) return 2;
            pid_t child = fork();
            if (child == 0) {
                int16_t variable = (int16_t)change;
                int16_t result = SETUSERCOUNT(&variable);
                if (write(pipe_fds[1], &result, sizeof result) != sizeof result) _exit(2);
                exit(0); /* unloads the library as a normal exit does */
            }
            int16_t result = 0;
            int status = 0;
            if (read(pipe_fds[0], &result, sizeof result) != sizeof result) return 2;
            waitpid(child, &status, 0);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            printf("%d\n", result);
        } else if (fields == 1) {
            int16_t variable = (int16_t)change;
            int16_t result = SETUSERCOUNT(&variable);
            printf("%d %d\n", result, variable);
        } else if (fields == 2) {
            for (int i = 0; i < times; ++i) {
                int16_t variable = (int16_t)change;
                printf("%d\n", SETUSERCOUNT(&variable));
            }
        } else {
            fprintf(stderr, "counter_probe: bad command: %s", line);
            return 2;
        }
    }
    return 0;
}

/* A process that has the library loaded and changes the usage counter on
 * command, so that tests can run several such processes at once.
 *
 * Commands on standard input, one a line:
 *   add N      -> prints "RESULT VARIABLE" (the variable as it is after the call)
 *   add N K    -> K calls with N, then the K results, one a line
 * At end of input the process unloads the library normally and exits. */
#include <stdio.h>
#include <string.h>

#include "tarnock.h"

int main(void) {
    char line[128];
    setvbuf(stdout, NULL, _IOLBF, 0);
    printf("ready\n");
    while (fgets(line, sizeof line, stdin) != NULL) {
        int change = 0, times = 0;
        int fields = sscanf(line, "add %d %d", &change, &times);
        if (fields == 1) {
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

// Usage: shell_services_instance_helper <mutex name>
// Prints "another=1" or "another=0", then holds the mutex until standard input reaches its end.
#include <unistd.h>

#include <cstdio>

#include "platform/os/NamedMutex.h"
#include "shell/CcGlobal.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    nuvos::NamedMutex mutex;
    CcGlobal::setSingleInstanceMutexError(mutex.create(argv[1]));
    printf("another=%d error=%u\n", CcGlobal::isAnotherInstanceRunning() ? 1 : 0, mutex.lastError());
    fflush(stdout);
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

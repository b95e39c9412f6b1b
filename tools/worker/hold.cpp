// qivo-sandbox-hold: keeps a sandbox up for a job that joins it from outside. It runs inside the
// finished sandbox, so the one byte it writes on descriptor 3 says that the sandbox is complete;
// then it waits until the program ends the sandbox, or no longer reads descriptor 3 (it let the
// sandbox go, or it ended): the sandbox then ends with it.

#include <poll.h>
#include <unistd.h>

#include <cerrno>

int main() {
    if (::write(3, "r", 1) != 1)
        return 1;
    // A pipe whose reader is gone reports an error whatever was asked.
    pollfd reader{3, 0, 0};
    while (::poll(&reader, 1, -1) < 0 && errno == EINTR) {
    }
    return 0;
}

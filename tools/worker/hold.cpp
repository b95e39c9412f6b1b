// qivo-sandbox-hold: keeps a sandbox up for a job that joins it from outside. It runs inside the
// finished sandbox, so the one byte it writes on descriptor 3 says that the sandbox is complete;
// then it waits until the program ends the sandbox.

#include <unistd.h>

int main() {
    if (::write(3, "r", 1) != 1)
        return 1;
    ::close(3);
    for (;;)
        ::pause();
}

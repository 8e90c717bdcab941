// The floor for the comparison: the least a program can do in a terminal.
// It writes the frame it is given (argv[1]) in one write and answers each
// key with one star, so its times are process start plus pseudo-terminal.
#include <termios.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv)
{
    termios raw{};
    if (tcgetattr(STDIN_FILENO, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    if (argc > 1 && write(STDOUT_FILENO, argv[1], std::strlen(argv[1])) < 0)
        return 1;
    char key;
    while (read(STDIN_FILENO, &key, 1) == 1) {
        if (write(STDOUT_FILENO, "*", 1) != 1)
            return 1;
    }
    return 0;
}

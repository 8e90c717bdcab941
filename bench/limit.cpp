// The floor for the comparison: the least a program can do in a terminal.
// It writes the frame it is given (argv[1]) in one write and answers each
// key with one star, so its times are process start plus pseudo-terminal.
// Built a second time with LIMIT_TERMINFO, it first reads the terminal's
// terminfo entry (setupterm, terminfo linked in as passwrd1 has it): the
// least a program pays that finds its terminal's capabilities there.
#include <termios.h>
#include <unistd.h>

#include <cstring>

#ifdef LIMIT_TERMINFO
#include <term.h>
#endif

int main(int argc, char** argv)
{
#ifdef LIMIT_TERMINFO
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != 0)
        return 1;
#endif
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

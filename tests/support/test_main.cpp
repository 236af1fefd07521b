// The entry of every test program: standard input comes from the null device before any test
// runs, so that no test reads the terminal of the user who typed `make test`. A question that
// the program asks inside a test process then takes the answer for nobody, as it does in CI,
// where no terminal is there, instead of waiting for a key until the test's time-out. The
// tests of the terminal run the program on a pseudo-terminal of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (const int none = ::open("/dev/null", O_RDONLY); none >= 0 && none != STDIN_FILENO) {
        ::dup2(none, STDIN_FILENO);
        ::close(none);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

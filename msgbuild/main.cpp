// msgbuild: compiles the string sources into the user message table.
#include "msgbuild/msgbuild.h"

int main(int argc, char** argv) { return msgbuild_main(argc, argv); }

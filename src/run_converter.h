// The program's entry: the command line, the usage text and the messages.
//
// - run_converter: checks the arguments, opens the two files, converts the
//   log and returns the exit status: 0 when the page was written whole, 1
//   when anything failed (and then a message says what, or the usage text
//   shows how to call the program).
#pragma once

#include "log_files.h"

namespace zirnhtml {

int run_converter(int argc, arg_char** argv);

} // namespace zirnhtml

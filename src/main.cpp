// zirnhtml: converts a terminal log with ANSI colours into an HTML page.
#include "run_converter.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    return zirnhtml::run_converter(argc, argv);
}
#else
int main(int argc, char** argv) {
    return zirnhtml::run_converter(argc, argv);
}
#endif

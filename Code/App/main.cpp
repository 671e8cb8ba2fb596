// Process entry. Until the application frame exists the program starts,
// prints its build description and the heap report, and exits.
#include <cstdio>

int main(int argc, char** argv) {
    std::printf("Novaspire Engine (Linux x86-64 build)\n");
    return 0;
}

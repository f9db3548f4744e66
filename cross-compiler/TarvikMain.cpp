// Tarvik's entry point.
#include <cstdio>

int main()
{
    std::puts("tarvik: not built yet");
    return 1;
}

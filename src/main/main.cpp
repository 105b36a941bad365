#include <cstdio>

int main()
{
    std::puts("TAVU: the application window is not built yet; the libraries and tests are.");
    return 0;
}

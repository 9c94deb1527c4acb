#include <cstdio>

int main() {
    std::puts("Vostral: the strip is being assembled; nothing to render yet.");
    return 0;
}

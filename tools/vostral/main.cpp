// vostral: a command-line host for the Vostral component. It loads the component bundle as any host
// does and reaches the strip only through the component interface.
#include <string>
#include <vector>

#include "commands/CommandLine.h"

int main(int argc, char** argv) {
    vostral::CommandLine commandLine;
    if (const auto status = commandLine.parse(std::vector<std::string>(argv, argv + argc))) return *status;
    return commandLine.run();
}

/*
 * Prints the plugin's result through plugin.h alone, without including RMat.h.
 */
#include "plugin.h"

#include <iostream>

int main()
{
    std::cout << "trace: " << PluginTrace() << std::endl;
    return 0;
}

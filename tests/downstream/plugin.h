#ifndef PLUGIN_H
#define PLUGIN_H

#if defined(_WIN32)
#ifdef PLUGIN_BUILDING
#define PLUGIN_API __declspec(dllexport)
#else
#define PLUGIN_API __declspec(dllimport)
#endif
#else
#define PLUGIN_API __attribute__((visibility("default")))
#endif

// The trace of A * A^T for the 2 x 3 matrix A with rows 1, 2, 3 and 4, 5, 6: 14 + 77.
PLUGIN_API double PluginTrace();

#endif

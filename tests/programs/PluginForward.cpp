// A plugin whose RMat lives in a shared library of its own, which goes when the plugin goes.
extern "C" int DependencyMultiply(int vThreads);

extern "C" __attribute__((visibility("default"))) int PluginMultiply(int vThreads)
{
    return DependencyMultiply(vThreads);
}

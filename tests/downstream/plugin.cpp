/*
 * Keeps RMat's types behind one exported function that returns a plain double.
 */
#include "plugin.h"

#include <RMat.h>

double PluginTrace()
{
    RMat vA(2, 3);
    double vValue = 0.0;
    for (int vI = 1; vI <= 2; ++vI) {
        for (int vJ = 1; vJ <= 3; ++vJ) {
            vA(vI, vJ) = ++vValue;
        }
    }
    RMat vProduct = vA * vA.Transpose();
    // The product is 2 x 2, so these are its whole diagonal.
    return vProduct(1, 1) + vProduct(2, 2);
}

#include <RMat.h>

int main()
{
    RMat vA(2, 3);             // 2 x 3, all +0.0
    vA(1, 2) = 4.0;            // 1-based (row, column)
    RMat vB = vA.Transpose();  // 3 x 2
    RMat vC = vA * vB;         // 2 x 2
    vC.Print("vC = \n");       // caption written as given, then one line per row
}

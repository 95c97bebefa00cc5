// What a bad index does: one line on standard error, and the matrix's own error cell instead
// of an element, so that the calculation goes on.
#include <RMat.h>

#include <cmath>
#include <iostream>

int main()
{
    RMat vM(2, 2);

    // Row 3 does not exist: the error cell, a NaN until something is written to it.
    std::cout << "vM(3, 1) is " << (std::isnan(vM(3, 1)) ? "a NaN" : "a number") << "\n";

    // A write through a bad index lands in the error cell, never in an element.
    vM(0, 0) = 7.0;
    std::cout << "vM(0, 0) now reads " << vM(0, 0) << "; the elements are untouched:\n";
    vM.Print();

    // Released storage keeps the shape, and every element becomes out of range.
    vM.DeallocateMemory();
    std::cout << "released: still " << vM.NumRows() << " x " << vM.NumCols() << ", and vM(1, 1)"
              << " reads " << vM(1, 1) << "\n";
}

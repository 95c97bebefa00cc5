#include <RMat.h>

#include <iostream>

// Built in Release, where NDEBUG is defined: the product must still refuse
// non-conformable operands.
int main()
{
    RMat vLeft(2, 3);
    RMat vRight(3, 1);
    RMat vProduct = vLeft * vRight;
    vProduct.Print("conformable:\n");
    RMat vWrong = vLeft * vLeft;
    std::cout << "not stopped" << std::endl;
    return 0;
}

// The two flags of reference CBLAS that netlib's CBLAS tester links against (its error handler
// reads which layout the routine under test was called with). OpenBLAS's libblas.so.3 has no
// such variables, so without this library, preloaded beside the face, the tester cannot even
// start over OpenBLAS.
extern "C" {
__attribute__((visibility("default"))) int RowMajorStrg = 0;
__attribute__((visibility("default"))) int CBLAS_CallFromC = 0;
}

// Names for value-parameterised test cases that `ctest -R` and `--gtest_filter` can select:
// the case's printed value with its punctuation spelt out, letters, digits and underscores
// only ("(-1, 1)" becomes "Minus1_1", "0x4 * 4x3" becomes "0x4_times_4x3").
#ifndef RMAT_TESTS_TEST_NAMES_H
#define RMAT_TESTS_TEST_NAMES_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace rmat_test {

inline std::string IdentifierFrom(std::string const& vText)
{
    std::string vName;
    bool vPendingSeparator = false;
    auto const vAppend = [&](char const* vWord) {
        if (vPendingSeparator && !vName.empty()) {
            vName += '_';
        }
        vPendingSeparator = false;
        vName += vWord;
    };
    for (char const vChar : vText) {
        unsigned char const vByte = static_cast<unsigned char>(vChar);
        if (std::isalnum(vByte) != 0) {
            char const vWord[] = {vChar, '\0'};
            vAppend(vWord);
        } else if (vChar == '-') {
            vAppend("Minus");
        } else if (vChar == '+') {
            vAppend("Plus");
        } else if (vChar == '.') {
            vAppend("p");
        } else if (vChar == '*') {
            vPendingSeparator = true;
            vAppend("times");
            vPendingSeparator = true;
        } else {
            vPendingSeparator = true;
        }
    }
    return vName.empty() ? std::string("Empty") : vName;
}

// The name generator for INSTANTIATE_TEST_SUITE_P: the parameter as gtest prints it (through
// its PrintTo or operator<<), made into an identifier.
struct PrintedName {
    template <class T>
    std::string operator()(testing::TestParamInfo<T> const& vInfo) const
    {
        return IdentifierFrom(testing::PrintToString(vInfo.param));
    }
};

}  // namespace rmat_test

#endif

// Runs a program as a child process, with a deadline, and collects what it writes.
#ifndef RMAT_TESTS_PROCESS_H
#define RMAT_TESTS_PROCESS_H

#include <string>
#include <vector>

namespace rmat_test {

struct ProcessOptions {
    int mStdin = -1;                // descriptor for standard input; -1: /dev/null
    int mStdout = -1;               // descriptor for standard output; -1: captured
    std::vector<std::string> mEnv;  // "NAME=value" entries that take precedence
    double mTimeoutSeconds = 30.0;  // then the child is killed
};

struct ProcessResult {
    int mStatus = -1;  // as waitpid reports it
    bool mTimedOut = false;
    std::string mOut;
    std::string mErr;

    bool Exited() const;
    int ExitCode() const;  // -1 unless it exited
    int Signal() const;    // 0 unless a signal ended it
};

ProcessResult RunProcess(std::string const& vPath, ProcessOptions const& vOptions = {});

}  // namespace rmat_test

#endif

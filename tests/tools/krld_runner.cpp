// krld started through the tests' one process helper, its standard error
// kept apart from its standard output.
#include "tests/tools/krld_runner.h"

#include "tests/support/process.h"

namespace krldtest {

// Both entry points end in one RunProgram call that keeps the error output apart, and its result
// is copied field by field into a KrldResult, which Describe turns into text for failed
// expectations.
KrldResult RunKrld(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::optional<std::string>>& environment) {
    return RunKrldProgram(KRLD_PROGRAM, arguments, environment);
}

KrldResult RunKrldProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::optional<std::string>>& environment) {
    const HelperResult run = RunProgram(program, arguments, environment, ErrorOutput::Apart);
    KrldResult result;
    result.exitCode = run.exitCode;
    result.signal = run.signal;
    result.out = run.output;
    result.err = run.errors;
    return result;
}

std::string Describe(const KrldResult& result) {
    // A signal of 0 means that none ended the process, so the signal part is left out; otherwise
    // it follows the exit status, as in "exit status -1 (signal 11)".
    return "exit status " + std::to_string(result.exitCode) +
           (result.signal ? " (signal " + std::to_string(result.signal) + ")" : "") + "\n--- stdout:\n" + result.out +
           "--- stderr:\n" + result.err;
}

}  // namespace krldtest

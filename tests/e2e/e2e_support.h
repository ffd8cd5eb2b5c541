// Running the pemtar binary in a scratch working directory.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/testutil.h"

// The binary that the cases run (PEMTAR_BIN): the one built beside the tests,
// or PEMTAR_E2E_BIN when it is set (scripts/test.sh runs the groups of the
// threaded digest passes against the ThreadSanitizer build's binary).
inline const char* pemtar_binary()
{
    const char* chosen = std::getenv("PEMTAR_E2E_BIN");
    return chosen != nullptr && *chosen != '\0' ? chosen : PEMTAR_BUILT_BIN;
}

inline testutil::RunResult pemtar(const std::vector<std::string>& args,
                                  const std::vector<std::string>& env = {})
{
    return testutil::run_program(PEMTAR_BIN, args, ".", env);
}

// Running the pemtar binary in a scratch working directory.
#pragma once

#include <string>
#include <vector>

#include "support/testutil.h"

inline testutil::RunResult pemtar(const std::vector<std::string>& args,
                                  const std::vector<std::string>& env = {})
{
    return testutil::run_program(PEMTAR_BIN, args, ".", env);
}

// CWE compressor tool ("zip"): compresses or expands the payload behind a
// CWE header with zlib.
#pragma once

// Returns 0 on success, -1, -3 or -5 on failure.
int main_zip(int argc, char** argv);

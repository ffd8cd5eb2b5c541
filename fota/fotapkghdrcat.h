// FOTA package header generator tool ("fota"): appends 32-byte component
// descriptors to a package header file.
#pragma once

int main_fotapkg(int argc, char** argv);

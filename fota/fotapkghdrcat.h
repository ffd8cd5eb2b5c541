// FOTA package header generator tool ("fota"): appends 32-byte component
// descriptors to a package header file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// One descriptor to add to a package header file, as the package header
// generator's command line gives it once its values are checked
// (fotapkg_descriptor_option checks them as the command line gives them).
struct PackageDescriptor {
    // The component the descriptor describes; without `header` it names the
    // header file.
    std::string component;
    // The component's byte count when the caller measured it (a component
    // read in place from a package): the component is then only a name,
    // neither tested nor looked at. Absent: the size of the file `component`.
    std::optional<uint64_t> measured_size;
    // -OH: the package header file (at most 255 characters are used);
    // absent: the component's name followed by ".hdr", or
    // "OutputHdrFileName.hdr" for a name of more than 250 characters. Its
    // extension header is the same name followed by ".ext".
    std::optional<std::string> header;
    // -IT and -GT: upper case, at most 4 characters each. Together they
    // choose the component type code; an image type beginning "0X" takes
    // the code from the generator type's text after its first two characters.
    std::optional<std::string> imagetype;
    std::optional<std::string> gentype;
    // -D RVS: the reverse direction bit of the code.
    bool reverse = false;
    // -V: upper case, at most 84 characters; the short version comes from it.
    std::string version;
    // -R YES: the device resets after this component.
    bool reset = false;
};

// Adds the descriptor `d` to its package header file, in the first free slot
// of the table that the header file and its extension header hold, and
// writes them back (the extension header only from the ninth descriptor on).
// Without `d.measured_size` the component must exist (a "*" pattern is
// resolved as FileExist resolves it, then looked at as written) and its size
// is its file's. Returns 0 when the descriptor was added, -1 whenever it was
// not (the reason is printed on std::cout; a full table's count goes through
// the stream's current integer format). Prints nothing when it succeeds.
int fotapkg_add(const PackageDescriptor& d);

// Applies one option pair of the command line to `d`: `word` is matched
// after upper-casing, `value` is upper-cased and checked as the tool checks
// it (-OH keeps its case). `seen`, when not null, holds the option words
// already applied (one bit per word, start with 0): each but -R may be
// given once. A word that names no option is skipped. Returns false after
// printing the option's message (an empty line, then the message line) when
// the value is refused or the option repeated; the command line then prints
// fotapkg_refused().
bool fotapkg_descriptor_option(PackageDescriptor* d, const char* word, const char* value,
                               unsigned* seen = nullptr);

// Prints the lines that end a refused command line ("There was an ERROR"
// between empty lines) and returns -1.
int fotapkg_refused();

// The package header generator: an argument vector whose word 0 names the
// tool, word 1 the component, then pairs of an option word and its value.
// Parses them into a PackageDescriptor (the usage screen for fewer than two
// words, the missing component, a word without a value, refused and
// repeated options each print their message and return -1) and runs
// fotapkg_add.
int main_fotapkg(int argc, char** argv);

// Buffer sizes of the short version: the upper-cased version text sits in a
// zeroed buffer of FOTAPKG_VERSION_BUFSIZE bytes (at most 84 characters), the
// short version is written into a zeroed buffer of FOTAPKG_SHORTVER_SIZE.
constexpr size_t FOTAPKG_VERSION_BUFSIZE = 85;
constexpr size_t FOTAPKG_SHORTVER_SIZE = 32;

// The short version of a component for its descriptor. A version beginning
// with "KVQ" or "ZUR" gives the 8 characters at positions 7, 10, 12, 13, 15,
// 16, 18 and 19 (a shorter text gives what its end leaves); any other gives
// its first characters, at most 16, up to the first blank at position 4 or
// later. `ver` is NUL-ended; `out` is a zeroed buffer of at least
// FOTAPKG_SHORTVER_SIZE bytes and is left NUL-ended.
void convertshortver(const char* ver, char* out);

// The version texts of the headers the builder writes: the local time, the
// host name, the MD5 string of a payload and the forms they are put in.
#pragma once

constexpr int VERSION_TEXT_SIZE = 84;
constexpr int HOST_NAME_SIZE = 64;
constexpr int MD5_STR_LEN = 16;

extern const char str_INTERNAL[9];

// Local time "%Y/%m/%d %X" into `out` (84 bytes); 1 when written, else 0
// after a message.
int get_system_timestamp(char* out);

// The MD5 string of `digest`: its first 16 lower-case hexadecimal digits
// into `out`, without a NUL.
void md5_hex(const unsigned char* digest, char* out);

// The host name into `out` (64 bytes), always NUL-terminated (a longer name
// keeps its first 63 characters).
void host_name(char* out);

// Formats a version text into `out` (84 bytes), cut after 83 characters as
// the header's version buffer cuts it.
void format_version_text(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A generated version text into `out` (84 bytes, cut after 83 characters):
// "WORD HOST TIME", or "WORD MD5 HOST TIME" when `md5` is not null (an empty
// `md5` leaves its field empty).
void generate_version_text(char* out, const char* word, const char* md5);

// A package version from the -v text `version`: the text unchanged when it
// begins with "INTERNAL"; else "INTERNAL_<text>", then `md5` (when not null),
// `host` and `now`, after the line "NOTE: prepend string \"INTERNAL\" to the
// version of SPKG header" when `note` is true; without -v (`version` null)
// "INTERNAL", `md5` (when not null), `host` and `now`. Written into `out`
// (84 bytes, cut after 83 characters).
void internal_version_text(char* out, const char* version, const char* md5, const char* host,
                           const char* now, bool note);

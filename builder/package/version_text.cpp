// The version texts of the headers the builder writes.
#include "builder/package/version_text.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>


const char str_INTERNAL[9] = "INTERNAL";

int get_system_timestamp(char* out)
{
    const time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr) {
        printf("Failed to get system timestamp\n");
        return 0;
    }
    if (out == nullptr) {
        printf("Error in function: get_system_timestamp. The input parameter timestamp is NULL..\n");
        return 0;
    }
    strftime(out, VERSION_TEXT_SIZE, "%Y/%m/%d %X", &local);
    return 1;
}

void md5_hex(const unsigned char* digest, char* out)
{
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < MD5_STR_LEN / 2; i++) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 0x0F];
    }
}

void host_name(char* out)
{
    std::memset(out, 0, HOST_NAME_SIZE);
    gethostname(out, HOST_NAME_SIZE);
    out[HOST_NAME_SIZE - 1] = '\0';
}

void format_version_text(char* out, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsnprintf(out, VERSION_TEXT_SIZE, format, ap);
    va_end(ap);
}

void generate_version_text(char* out, const char* word, const char* md5)
{
    char host[HOST_NAME_SIZE];
    char stamp[VERSION_TEXT_SIZE] = {};
    host_name(host);
    get_system_timestamp(stamp);
    if (md5 != nullptr)
        format_version_text(out, "%s %s %s %s", word, md5, host, stamp);
    else
        format_version_text(out, "%s %s %s", word, host, stamp);
}

void internal_version_text(char* out, const char* version, const char* md5, const char* host,
                           const char* now, bool note)
{
    if (version == nullptr) {
        if (md5 != nullptr)
            format_version_text(out, "%s %s %s %s", str_INTERNAL, md5, host, now);
        else
            format_version_text(out, "%s %s %s", str_INTERNAL, host, now);
    } else if (std::strncmp(version, str_INTERNAL, 8) != 0) {
        if (note)
            puts("NOTE: prepend string \"INTERNAL\" to the version of SPKG header");
        if (md5 != nullptr)
            format_version_text(out, "%s_%s %s %s %s", str_INTERNAL, version, md5, host, now);
        else
            format_version_text(out, "%s_%s %s %s", str_INTERNAL, version, host, now);
    } else {
        format_version_text(out, "%s", version);
    }
}

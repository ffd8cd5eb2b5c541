// Standard output muted for a stretch of a run.
#include "builder/package/muted_output.h"

#include <fcntl.h>
#include <unistd.h>

#include "cwe/run_end.h"

int supress_printf()
{
    run_flush_stdout();
    const int saved = dup(1);
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0) {
        dup2(devnull, 1);
        close(devnull);
    }
    return saved;
}

void resume_printf(int fd)
{
    run_flush_stdout();
    if (fd < 0)
        return;
    dup2(fd, 1);
    close(fd);
}

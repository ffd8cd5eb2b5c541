// Standard output muted for a stretch of a run: what the steps between the
// two calls print is dropped.
#pragma once

// Sends descriptor 1 to "/dev/null"; returns a descriptor that refers to what
// it referred to before. Pending stdio and iostream output is flushed first.
int supress_printf();
// Flushes and points descriptor 1 back at `fd`, which is closed.
void resume_printf(int fd);

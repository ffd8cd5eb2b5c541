// The removal of an old output before its new one is written.
#pragma once

// Removes the old output `path` when it exists (a link is removed, never
// followed; a name that does not exist is no error), through the
// descriptor of its directory that its staging uses (cwe/output_dirs.h).
// The name goes at once: the file is renamed aside (".pemtar-<pid>-old-<n>"
// beside it) and unlinked by a thread of the run (run_start_thread) while
// the run goes on, finished by the next output_commit, output_abandon,
// output_remove_old or run_exit (the signals remove it as they remove an
// output's temporary). Where it cannot be renamed aside it is unlinked in
// place, and where its directory cannot be opened it is removed by its
// path; a failure: "Cannot remove '<path>': <reason>", exit status 1.
// The caller passes an output that output_is_safe accepted, or the name of a
// wrapped META or CUSG image (meta.cwe, cusg.cwe): never a fixed
// intermediate name (those go through cwe/file_remove.h).
void output_remove_old(const char* path);

// Waits for the removal that output_remove_old left running, if any, and
// forgets it. Prints nothing.
void old_output_finish_removal();

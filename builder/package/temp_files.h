// The builder's fixed temporary files: their removal by mask and the run's
// locks on them.
#pragma once

#include "builder/run.h"

// The fixed names, their table and the clean-up masks: cwe/fixed_names.h.

// Removes, where they exist, the fixed temporary files whose bits are set in
// `mask` (TMP_* of cwe/fixed_names.h), in the table's order: bits 0 to 7,
// then "/tmp/temp_spkg_sub_comp.cwe" whatever the mask. The full-FOTA bit
// acts only once a full-FOTA build has finished in this run
// (run.isRemoveFlag). The package bit takes the names that the run's
// separate images hold at the time of the call (run.separate), except that
// a slot that a replacement points at the user's CWE (an input) has its own
// fixed name removed instead. Reports nothing: a file that cannot be removed
// stays. Returns 0.
int delete_all_tmp_files(const Run& run, int mask);

// Takes the run's exclusive locks on the fixed temporary names, held until
// the process ends: a flock on "/tmp" itself, then one on the working
// directory "." (unless it is "/tmp"), for the names that lie there; under
// roots of a test's own (fixed_names_set_roots), on those directories. A
// working directory that cannot be opened (one the run may use but not
// read) is passed over without a word: the run holds the /tmp lock alone.
// When another run holds one, prints one line on standard error naming the
// directory and waits. From then on the run owns the fixed names
// (fileops_own_fixed_names). Calls after the first do nothing. Ends the
// process with a message and exit status 1 when "/tmp" cannot be opened, or
// a directory that was opened cannot be locked.
void lock_temporary_files();

// Releases those locks and the run's hold on the fixed names; the next
// lock_temporary_files takes them again. For a process that runs one
// operation after another, such as a fuzz harness; pemtar itself keeps the
// lock until it ends.
void unlock_temporary_files();

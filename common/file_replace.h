#pragma once

// Replacing a file with a whole copy of another, as a careful Windows program does it, with no
// knowledge of what the files are for. Seven rooms in common/file_replace/, each with one job:
//
// File I/O (file_io.h): a file another program holds for a moment is waited for, up to
// kBusyWaitMs; what is written reaches the disk when flushed; a file that cannot be read is
// never called the same as another.
//
// Temporary names (temporary_names.h): the engine's own files carry names that one type both
// makes and recognises, so a later run finds exactly what a copy left, and nothing else; each
// is made with delete access and goes through the handle that made it, where a folder refuses
// removals by name.
//
// The whole-file replace (whole_file_replace.h): a complete, flushed copy takes the
// destination's place keeping its security and attributes, in one rename wherever the volume
// and the destination's holders allow, so that its name holds the old content or the new.
//
// The in-place journal (in_place_journal.h, reached through the batch's keep folder): where the
// user may write a destination but not create or rename files beside it, the copy is written
// into it, its old bytes first kept on disk and written back if the copy fails part way, or by
// the next run after a kill.
//
// The batch (copy_batch.h): copies are all made ready, written and flushed before any
// destination changes, and then take their places in the caller's order; a failure leaves no
// temporary file.
//
// The commit (rename_commit.h): the renames of several copies are made durable together, by
// the fewest flushes the volume's log allows.
//
// Recovery (recovery.h): after a run ended half way, what it left is put back or removed, and a
// file whose content may be the only copy is removed only once that content is held elsewhere.

#include "common/file_replace/copy_batch.h"
#include "common/file_replace/file_io.h"
#include "common/file_replace/recovery.h"
#include "common/file_replace/rename_commit.h"
#include "common/file_replace/temporary_names.h"
#include "common/file_replace/whole_file_replace.h"

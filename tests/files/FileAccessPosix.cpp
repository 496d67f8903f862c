/*
 * Defines ThisFileAccess for the POSIX calls with every capability on, so tests guarded by
 * SKIP_WHERE_QT_MAKES_THE_FILE_CALLS do run.
 */
#include "FileAccess.h"

const TFileAccess ThisFileAccess{.Syncs = true,
                                 .UnnamedTemporary = true,
                                 .NamesAreBytes = true,
                                 .FifosOpenWithoutWaiting = true,
                                 .KeepsAttributes = true,
                                 .NamesRelativeToAFolder = true,
                                 .TellsFilesApart = true};

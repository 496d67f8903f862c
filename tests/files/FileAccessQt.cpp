#include "FileAccess.h"

// Qt syncs neither files nor folders, names its temporaries, holds names in UTF-16, opens a FIFO
// in the way that waits for a reader, sees no extended attributes, names files by paths and cannot
// tell one file from another under a name.
const TFileAccess ThisFileAccess{.Syncs = false,
                                 .UnnamedTemporary = false,
                                 .NamesAreBytes = false,
                                 .FifosOpenWithoutWaiting = false,
                                 .KeepsAttributes = false,
                                 .NamesRelativeToAFolder = false,
                                 .TellsFilesApart = false};

#include "FileAccess.h"

// Qt syncs neither files nor folders, names its temporaries, holds names in UTF-16, opens a FIFO
// in the way that waits for a reader, sees no extended attributes and names files by paths.
const TFileAccess ThisFileAccess{.Syncs = false,
                                 .UnnamedTemporary = false,
                                 .NamesAreBytes = false,
                                 .FifosOpenWithoutWaiting = false,
                                 .KeepsAttributes = false,
                                 .NamesRelativeToAFolder = false};

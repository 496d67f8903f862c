#include "FileAccess.h"

// Qt syncs neither files nor folders, names its temporaries, holds names in UTF-16 and opens a
// FIFO in the way that waits for a reader.
const TFileAccess ThisFileAccess{.Syncs = false,
                                 .UnnamedTemporary = false,
                                 .NamesAreBytes = false,
                                 .FifosOpenWithoutWaiting = false};

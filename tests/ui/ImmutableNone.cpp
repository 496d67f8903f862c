/*
 * Changes nothing and reports failure for any folder and either state.
 */
#include "Immutable.h"

bool SetImmutable(const QString&, bool) {
    return false;
}

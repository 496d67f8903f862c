#include "Waker.h"

// No kernel timer here: the Qt timer wakes.
TStepWaker* MakeKernelWaker(QObject*) {
    return nullptr;
}

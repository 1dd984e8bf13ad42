// The main of every GoogleTest program here: the tests lay out C:\ as a workstation, so the
// machine is checked before GoogleTest runs (or lists) a single case.
#include "throwaway_machine.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    throwaway_machine::RequireThrowawayMachine();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

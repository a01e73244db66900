#pragma once
// The removable drive that scripts/test-windows.sh maps for the tests: a
// folder of its own as a Wine drive of the removable kind, its root named in
// DUMPER_WINE_DRIVE ("X:\"). A test on it is skipped where no drive is mapped
// and finds none of the reader's files there, nor leaves any.

#include "link/os/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class WineDriveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* root = std::getenv("DUMPER_WINE_DRIVE");
        if (!root || !*root)
            GTEST_SKIP() << "DUMPER_WINE_DRIVE names no mapped removable drive";
        root_ = root;
        clear_drive();
    }
    void TearDown() override
    {
        if (!root_.empty())
            clear_drive();
    }

    std::string root_;

private:
    void clear_drive()
    {
        for (const char* name : {"Q-WINDOW.DMP", "DUMP.ROM", "CMD0.CMD", "CMD1.CMD", "CMD2.CMD",
                                 "CMD3.CMD"})
            os::platform().remove_file(root_ + name);
    }
};

#include "startup/start_up.h"

#include "test_support.h"

#include <gtest/gtest.h>

TEST(StartUpTest, OnlyAnExistingFolderCountsAsTheOfficeFolder) {
    TempFolder folder;
    CreateDirectoryW((folder / L"Empty").c_str(), nullptr);
    WriteBytes(folder / L"AFile", "not a folder");

    EXPECT_TRUE(Module1::FolderExists(folder / L"Empty"));
    EXPECT_TRUE(Module1::FolderExists(folder / L"Empty\\"))
        << "with the trailing separator the office path has";
    EXPECT_FALSE(Module1::FolderExists(folder / L"AFile"));
    EXPECT_FALSE(Module1::FolderExists(folder / L"AFile\\"));
    EXPECT_FALSE(Module1::FolderExists(folder / L"Missing\\"));
}

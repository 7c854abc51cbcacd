// SPDX-License-Identifier: BSD-2-Clause
// The POSIX search directories on real directories changed under them: a file gone since the
// listing, a directory swapped for a link or removed, and a listing read in several shares.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_fixture.h"

namespace {

namespace fs = std::filesystem;

class Walk : public host_test::HostTest {
protected:
    // The names of one kind, in the order the directory hands them out.
    static std::vector<std::string> names(dos::SearchDirectory& directory, bool subdirectories,
                                          std::string_view pattern = "*.*") {
        std::vector<std::string> found;
        dos::FoundFile entry;
        while (directory.next(pattern, subdirectories, entry)) found.push_back(entry.open_path);
        return found;
    }
    static std::string read_all(dos::Stream& stream) {
        std::string text;
        for (int c = stream.get(); c >= 0; c = stream.get()) text += static_cast<char>(c);
        return text;
    }
};

// Gone between the listing and the open: the open fails, and no other spelling stands in.
TEST_F(Walk, AFileGoneSinceTheListingIsNotReplacedByAnotherSpelling) {
    make("main.c", "lower");
    make("MAIN.C", "upper");
    enter(root());
    dos::SearchDirectoryAttempt top = services.open_search_directory("");
    ASSERT_TRUE(top.directory);
    dos::FoundFile entry;
    ASSERT_TRUE(top.directory->next("MAIN.C", false, entry));
    ASSERT_EQ(entry.open_path, "MAIN.C");
    ASSERT_TRUE(top.directory->next("MAIN.C", false, entry));
    ASSERT_EQ(entry.open_path, "main.c");
    ASSERT_EQ(::unlink(at("main.c").c_str()), 0);
    EXPECT_EQ(top.directory->open_found(entry), nullptr);
    EXPECT_FALSE(top.directory->read_failed());
}

// Names holding "\" and ":" are opened as the names they are.
TEST_F(Walk, NamesAreOpenedAsTheyAre) {
    make("a\\b.c", "one name");
    make("a/b.c", "another file");
    enter(root());
    dos::SearchDirectoryAttempt top = services.open_search_directory("");
    ASSERT_TRUE(top.directory);
    dos::FoundFile entry;
    ASSERT_TRUE(top.directory->next("*.c", false, entry));
    EXPECT_EQ(entry.open_path, "a\\b.c");
    EXPECT_EQ(entry.name, "A\\B.C");
    std::unique_ptr<dos::Stream> stream = top.directory->open_found(entry);
    ASSERT_TRUE(stream);
    EXPECT_EQ(read_all(*stream), "one name");
}

// A directory swapped for a link after it was listed is not entered; nor is a link listed as
// one.
TEST_F(Walk, ADirectorySwappedForALinkIsNotEntered) {
    make("sub/inside.c");
    make("elsewhere/outside.c");
    fs::create_directory_symlink(at("elsewhere"), at("linked"));
    dos::SearchDirectoryAttempt top = services.open_search_directory(root() + "/");
    ASSERT_TRUE(top.directory);
    dos::FoundFile entry;
    ASSERT_TRUE(top.directory->next({}, true, entry));
    ASSERT_EQ(entry.open_path, "elsewhere");
    ASSERT_TRUE(top.directory->next({}, true, entry));
    ASSERT_EQ(entry.open_path, "sub");
    fs::rename(at("sub"), at("sub.old"));
    fs::create_directory_symlink(at("elsewhere"), at("sub"));
    EXPECT_EQ(top.directory->enter(entry), nullptr);
    EXPECT_FALSE(top.directory->next({}, true, entry)) << entry.open_path;
}

// A directory removed while it is read ends its listing as a failure, not as an empty listing.
TEST_F(Walk, ADirectoryRemovedWhileItIsReadIsAFailure) {
    fs::create_directories(at("going"));
    dos::SearchDirectoryAttempt top = services.open_search_directory(at("going") + "/");
    ASSERT_TRUE(top.directory);
    ASSERT_EQ(::rmdir(at("going").c_str()), 0);
    EXPECT_EQ(names(*top.directory, false), std::vector<std::string>{});
    EXPECT_TRUE(top.directory->read_failed());
}

// Deep in a walk a listing keeps a small share of its names at once: a directory of more names
// than that gives every one of them once, in byte order, over several shares.
TEST_F(Walk, ALargeDirectoryDeepDownIsReadInSharesWithEveryNameOnce) {
    std::string deep = "1/2/3/4/5/6/7";
    fs::create_directories(at(deep));
    std::vector<std::string> expected;
    for (int index = 0; index < 3000; ++index) {
        std::string name = "file_" + std::to_string(index * 7919 % 3000) + ".c";
        make(deep + "/" + name);
        expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    dos::SearchDirectoryAttempt top = services.open_search_directory(root() + "/");
    ASSERT_TRUE(top.directory);
    std::vector<std::unique_ptr<dos::SearchDirectory>> levels;
    levels.push_back(std::move(top.directory));
    for (int level = 0; level < 7; ++level) {
        dos::FoundFile entry;
        ASSERT_TRUE(levels.back()->next({}, true, entry)) << level;
        std::unique_ptr<dos::SearchDirectory> below = levels.back()->enter(entry);
        ASSERT_TRUE(below) << level;
        levels.push_back(std::move(below));
    }
    EXPECT_EQ(names(*levels.back(), false, "*.C"), expected);
    EXPECT_FALSE(levels.back()->read_failed());
}

}  // namespace

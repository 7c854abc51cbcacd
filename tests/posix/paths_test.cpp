// SPDX-License-Identifier: BSD-2-Clause
// Path translation, the current-directory query and the directory search on real directories.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_machine.h"
#include "host_fixture.h"

namespace {

using testing_support::visible;

// DOS paths go in and host paths, DOS directory names or search results come out, checked against
// small directory trees built for each test. Drives come from DOSDRIVE_ variables, which tests
// change midway to show that the next call follows the new mapping. Names are matched without
// regard to case but returned in their host spelling, so the trees hold mixed case and need a file
// system that tells case apart. The later tests search a directory and compare each entry as one
// line of text.
class HostPath : public host_test::HostTest {
protected:
    void SetUp() override {
        make("Src/Main.c");
        make("Src/util.c");
        make("Src/Deep/x.H");
        // Three files whose names differ only in case, to settle which one an inexact spelling
        // picks.
        make("Dup/ABC");
        make("Dup/Abc");
        make("Dup/abc");
        set("DOSDRIVE_D", root());
    }
    void expect(const std::vector<std::pair<std::string, std::string>>& cases) {
        for (const auto& [dos_path, expected] : cases) {
            // A path that cannot be translated has no value; the marker makes that case comparable
            // in the same table as real results.
            std::optional<std::string> host = dos::host_path(dos_path);
            EXPECT_EQ(host.value_or("(none)"), expected) << "DOS path " << visible(dos_path);
        }
    }
};

TEST_F(HostPath, DrivesSeparatorsAndCase) {
    // Runs of separators shrink to one and a trailing one is kept. Parts that match nothing keep
    // the spelling given, as in none/Sub/F.c. For aBC, ABC wins over Abc and abc because capitals
    // sort first in byte order.
    expect({
        {"D:\\Src\\Main.c", at("Src/Main.c")},
        {"D:/src/MAIN.C", at("Src/Main.c")},
        {"d:\\SRC/deep\\X.h", at("Src/Deep/x.H")},
        {"D:\\\\src//util.c", at("Src/util.c")},
        {"D:\\src\\", at("Src/")},
        {"D:\\", root() + "/"},
        {"D:\\Dup\\abc", at("Dup/abc")},  // the exact spelling wins
        {"D:\\Dup\\aBC", at("Dup/ABC")},  // else the first host name in byte order
        {"D:\\src\\NewFile.C", at("Src/NewFile.C")},
        {"D:\\none\\Sub\\F.c", at("none/Sub/F.c")},
        {"C:\\", "/"},
        {"Q:\\Src", "(none)"},
        {"Q:", "(none)"},
        {"1:\\x", "(none)"},
    });
}

TEST_F(HostPath, DriveCIsTheRootUnlessMapped) {
    std::string upper_root;
    // The whole path from the host root is folded, so each directory on the way down has to be
    // matched without regard to case, not just the last parts.
    for (char c : root()) upper_root += c == '/' ? '\\' : dos::fold(c);
    expect({{"C:" + upper_root + "\\SRC\\MAIN.C", at("Src/Main.c")}});
    set("DOSDRIVE_C", at("Src"));
    expect({{"C:\\main.c", at("Src/Main.c")}, {"c:\\", at("Src/")}});
    set("DOSDRIVE_C", "");
    // An empty mapping counts as none, and C: is the host root again.
    expect({{"C:\\", "/"}});
}

TEST_F(HostPath, RelativeAndDrivelessPaths) {
    enter(at("Src"));
    set("DOSDRIVE_F", at("Dup"));
    // A path relative to the working directory stays relative in the result. A drive letter
    // without a separator does the same only if that drive holds the working directory; F: does
    // not, so its mapped directory is put in front.
    expect({
        {"main.c", "Main.c"},
        {"deep\\X.H", "Deep/x.H"},
        {"..\\dup\\abc", "../Dup/abc"},
        {"D:main.c", "Main.c"},  // the drive holds the working directory
        {"D:", "."},
        {"F:abc", at("Dup/abc")},  // it does not: the drive's own directory
        {"F:", at("Dup")},
        {"\\src\\main.c", at("Src/Main.c")},  // on the current drive, D:
        {"", ""},
    });
    set("DOSDRIVE_E", at("Src"));  // the longest match is now the current drive
    // D: and E: both hold the working directory now. E: maps the longer path, so a leading
    // backslash starts at Src and no longer at the root of D:.
    expect({{"\\deep\\x.h", at("Src/Deep/x.H")}});
}

TEST_F(HostPath, OddInputNeitherFailsNorCrashes) {
    // Far longer than host file systems allow for one name; the lookup finds no match and the name
    // is passed on whole.
    std::string long_name(5000, 'n');
    expect({
        {"D:\\src\\" + long_name, at("Src/" + long_name)},
        {"D:\\" + long_name + "\\x", at(long_name + "/x")},
    });
    // The explicit length carries the NUL into the string. System calls would stop at it and act
    // on a shorter path, so the path is refused.
    EXPECT_FALSE(dos::host_path(std::string("D:\\src\\a\0b", 11)));
}

TEST_F(HostPath, CurrentDirectoryIsTheLongestMappedMatch) {
    ASSERT_EQ(::symlink(at("Src").c_str(), at("link").c_str()), 0);
    enter(at("Src/Deep"));
    EXPECT_EQ(services.current_directory().value_or("(none)"), "D:\\Src\\Deep");
    set("DOSDRIVE_E", at("link"));  // compared after resolving the link
    // The working directory is reported with links resolved, so the mapping through the link must
    // be resolved as well before it can match. It then beats D: because it is longer.
    EXPECT_EQ(services.current_directory().value_or("(none)"), "E:\\Deep");
    enter(at("Src"));
    // At the mapped directory itself the answer keeps its backslash, since a bare "E:" would not
    // name the root.
    EXPECT_EQ(services.current_directory().value_or("(none)"), "E:\\");
}

TEST_F(HostPath, CurrentDirectoryOnTheRootDriveOrNone) {
    unset("DOSDRIVE_D");
    enter(at("Src"));
    std::string expected = "C:";
    // Only the separators change; the case of the host names stays.
    for (char c : at("Src")) expected += c == '/' ? '\\' : c;
    EXPECT_EQ(services.current_directory().value_or("(none)"), expected);
    set("DOSDRIVE_C", at("Dup"));
    // C: now covers only Dup, so no drive reaches the working directory and there is no answer.
    EXPECT_EQ(services.current_directory(), std::nullopt);
}

// A directory with one of each kind a search can meet: plain files of known size, dot names,
// subdirectories, a FIFO, a link to a file and one to nothing. The searches use it through D:.
class FindFiles : public host_test::HostTest {
protected:
    void SetUp() override {
        set("DOSDRIVE_D", root());
        make("List/b.c", "bbbbb");
        make("List/A.C", "aaa");
        make("List/Main.Cpp");
        make("List/.hidden.c", "h");
        make("List/sub/inside.c");
        make("List/.dir/inside.c");
        make("List/" + long_name + ".txt", "1234567");
        ASSERT_EQ(::mkfifo(at("List/fifo").c_str(), 0600), 0);
        ASSERT_EQ(::symlink("b.c", at("List/link.c").c_str()), 0);
        ASSERT_EQ(::symlink("nothing", at("List/dangling.c").c_str()), 0);
    }
    // One line per entry: name, attribute, size, open path.
    std::vector<std::string> found(const std::string& specification) {
        std::vector<std::string> lines;
        for (const dos::FoundFile& entry : services.find_files(specification)) {
            char attribute[8];
            std::snprintf(attribute, sizeof attribute, "%02X", entry.attribute);
            // Directories and system entries show a dash, because their size depends on the host
            // and could not be compared.
            std::string size = entry.attribute & (dos::attribute_directory | dos::attribute_system)
                                   ? "-"
                                   : std::to_string(entry.size);
            lines.push_back(entry.name + " " + attribute + " " + size + " " + entry.open_path);
        }
        return lines;
    }
    // Long enough that a fixed short name buffer would cut it; the result must carry it in full.
    const std::string long_name = "long" + std::string(150, 'q');
    std::string long_upper = "LONG" + std::string(150, 'Q');
};

TEST_F(FindFiles, ByteOrderUpperCaseAttributesAndOpenPaths) {
    // The order is that of the host names, not of the upper-case names shown, so Main.Cpp comes
    // before b.c. A leading dot adds 02 to the attribute: 10 becomes 12 and 20 becomes 22. The
    // FIFO and the dangling link are marked 04, while a link to a file shows its target's size.
    EXPECT_EQ(found("D:\\list\\*.*"), (std::vector<std::string>{
                                          ".DIR 12 - D:\\list\\.dir",
                                          ".HIDDEN.C 22 1 D:\\list\\.hidden.c",
                                          "A.C 20 3 D:\\list\\A.C",
                                          "MAIN.CPP 20 0 D:\\list\\Main.Cpp",
                                          "B.C 20 5 D:\\list\\b.c",
                                          "DANGLING.C 04 - D:\\list\\dangling.c",
                                          "FIFO 04 - D:\\list\\fifo",
                                          "LINK.C 20 5 D:\\list\\link.c",
                                          long_upper + ".TXT 20 7 D:\\list\\" + long_name + ".txt",
                                          "SUB 10 - D:\\list\\sub",
                                      }));
    // Unlike "*.*", a lone "*" matches only names without a dot, and the directory part comes back
    // exactly as typed.
    EXPECT_EQ(found("d:/LIST/*"),
              (std::vector<std::string>{"FIFO 04 - d:/LIST/fifo", "SUB 10 - d:/LIST/sub"}));
}

TEST_F(FindFiles, RelativeSpecificationsKeepTheirDirectoryPart) {
    enter(root());
    EXPECT_EQ(found("list\\m*.c*"), (std::vector<std::string>{"MAIN.CPP 20 0 list\\Main.Cpp"}));
    enter(at("List"));
    EXPECT_EQ(found("?.c"), (std::vector<std::string>{"A.C 20 3 A.C", "B.C 20 5 b.c"}));
    // With no separator the prefix is just "D:", and the name after it takes its host spelling.
    EXPECT_EQ(found("D:b.C"), (std::vector<std::string>{"B.C 20 5 D:b.c"}));
}

TEST_F(FindFiles, NothingWhereThereIsNoDirectory) {
    // A missing directory, an unmapped drive, a file in place of a directory, and specifications
    // with no name to look for all give an empty list.
    for (const char* specification :
         {"D:\\missing\\*.*", "Q:\\*.*", "D:\\list\\b.c\\*.*", "", "D:", "\\\\"}) {
        EXPECT_EQ(found(specification), std::vector<std::string>{}) << specification;
    }
}

// A name without wildcards is looked up in an index of its directory instead of a listing for
// each search; it finds what the listing finds, the case variants and the forms with and
// without a final "." included, and the index gives way when the directory changes.
TEST_F(FindFiles, NamesWithoutWildcardsFindWhatTheListingFinds) {
    for (const char* name :
         {"List/MAIN.CPP", "List/noext", "List/noext.", "List/a.b", "List/a.b."}) {
        make(name);
    }
    // Old enough that the index of the directory is kept from one search to the next.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Works out the expected result without the index: it lists everything and keeps the entries
    // whose host name, the text after the last backslash, matches the pattern.
    auto listed = [this](const std::string& pattern) {
        std::vector<std::string> lines;
        for (const std::string& line : found("D:\\list\\*.*")) {
            std::string spelled = line.substr(line.rfind('\\') + 1);
            if (dos::wildcard_match(pattern, spelled)) lines.push_back(line);
        }
        return lines;
    };
    const char* patterns[] = {"main.cpp", "MAIN.CPP",  "noext", "noext.",    "a.b",    "a.b.",
                              "a.c",      "missing.c", "sub",   ".hidden.c", "LINK.C", "fifo"};
    // The second round repeats each search so that an index kept from the first has to give the
    // same answers.
    for (int round = 0; round < 2; ++round) {
        for (const char* pattern : patterns) {
            EXPECT_EQ(found(std::string("D:\\list\\") + pattern), listed(pattern)) << pattern;
        }
    }
    // NoExt finds "noext" and "noext.". Creating NOEXT makes it three, which an index kept from
    // before the change would miss.
    EXPECT_EQ(found("D:\\list\\NoExt").size(), 2u);
    make("List/NOEXT");
    EXPECT_EQ(found("D:\\list\\NoExt").size(), 3u);
    EXPECT_EQ(found("D:\\list\\noext"), listed("noext"));
}

TEST_F(FindFiles, LinksToDirectoriesAreMarked) {
    ASSERT_EQ(::symlink("sub", at("List/linked").c_str()), 0);
    std::vector<dos::FoundFile> entries = services.find_files("D:\\list\\*.*");
    for (const dos::FoundFile& entry : entries) {
        // Only the link to a directory is marked; link.c and dangling.c are links too, yet must
        // not be.
        EXPECT_EQ(entry.link, entry.name == "LINKED") << entry.name;
    }
    EXPECT_FALSE(services.directory_unreadable("D:\\list\\sub\\"));
    // A directory that is missing does not count as unreadable.
    EXPECT_FALSE(services.directory_unreadable("D:\\list\\missing\\"));
}

}  // namespace

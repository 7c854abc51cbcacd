// SPDX-License-Identifier: BSD-2-Clause
// One table of cases over dos::Services, run against the POSIX host in a temporary directory
// and against the fake machine, so that the fake the program cores are tested on cannot drift
// from the host they run on. Every case starts in C:\WORK, sets its files up through the
// services themselves, and ends with the directory's listing and contents compared too.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "posix_host.h"
#include "process.h"

namespace {

// A machine behind the services with a current directory C:\WORK.
class Machine {
public:
    // make_machine hands machines out as pointers to this base, so deleting one must reach the
    // derived destructor; HostMachine restores the environment and working directory there.
    virtual ~Machine() = default;
    // The machine owns what this refers to, so the reference must not be used after the machine is
    // gone.
    virtual dos::Services& services() = 0;
    // The services cannot make a directory; each machine makes one its own way.
    virtual void make_directory(const std::string& name) = 0;
};

// The POSIX host with drive C: on a fresh temporary directory and the working directory in its
// WORK; the environment and the working directory are put back afterwards.
class HostMachine final : public Machine {
public:
    // The order matters: the old directory and variables are saved before they are replaced, and
    // the services are made last, when the environment and working directory are already those a
    // case runs in.
    HostMachine() {
        // getcwd reports a path free of symbolic links, so the root is resolved too; otherwise a
        // temporary directory reached through a link would give a C: root that does not begin the
        // working directory's path. If resolving fails, the path is used as it stands.
        char* resolved = ::realpath(temp_.path().c_str(), nullptr);
        root_ = resolved != nullptr ? resolved : temp_.path();
        ::free(resolved);
        // With a null buffer getcwd allocates the result itself, hence the free below. When it
        // fails, the destructor returns to "/" instead.
        char* cwd = ::getcwd(nullptr, 0);
        saved_directory_ = cwd != nullptr ? cwd : "/";
        ::free(cwd);
        // Drive mappings from the caller's environment would otherwise reach the cases. DOSDRIVE_C
        // is cleared here with the rest, which also saves its old value before it gets the root
        // below.
        for (char letter = 'A'; letter <= 'Z'; ++letter) set(std::string("DOSDRIVE_") + letter, {});
        set("DOSVIDEO", {});
        set("COMSPEC", {});
        set("DOSDRIVE_C", root_);
        std::string work = root_ + "/WORK";
        // A constructor cannot use the ASSERT macros, which return a value expression, so the
        // failure is recorded and construction carries on.
        if (::mkdir(work.c_str(), 0777) != 0 || ::chdir(work.c_str()) != 0) {
            ADD_FAILURE() << "cannot enter " << work;
        }
        services_ = std::make_unique<dos::PosixServices>("/nonexistent/program");
    }
    // The services go first, while their directory and variables still stand. The working
    // directory is left here in the body because temp_ is destroyed only after it.
    ~HostMachine() override {
        services_.reset();
        if (::chdir(saved_directory_.c_str()) != 0) ADD_FAILURE() << "cannot return";
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    dos::Services& services() override { return *services_; }
    void make_directory(const std::string& name) override {
        // The name is relative to the working directory, which is WORK. A failed ASSERT leaves
        // just this function: the test is marked failed, but its body continues.
        ASSERT_EQ(::mkdir(name.c_str(), 0777), 0) << name;
    }

private:
    void set(const std::string& name, const std::optional<std::string>& value) {
        // Only the first call for a name saves its value. DOSDRIVE_C is set twice, and saving
        // again would record the cleared state in place of the caller's value.
        if (saved_.count(name) == 0) {
            const char* old = ::getenv(name.c_str());
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

    // Declared first so that it is destroyed last, after the services and the other members.
    testing_support::TempDir temp_;
    std::string root_;
    std::string saved_directory_;
    // An empty optional means the variable was not set, so it is unset again on return; a variable
    // that was set but empty comes back as empty.
    std::map<std::string, std::optional<std::string>> saved_;
    std::unique_ptr<dos::PosixServices> services_;
};

class FakeMachine final : public Machine {
public:
    dos::Services& services() override { return machine_; }
    void make_directory(const std::string& name) override {
        // The entry and its spelling are stored under the same key, so a search can show the name
        // as SUB and the open path as Sub. Indexing creates the entry if there is none.
        machine_.files[machine_.key(name)].attribute = dos::attribute_directory;
        machine_.spellings[machine_.key(name)] = name;
    }

private:
    testing_support::FakeMachine machine_;  // current directory C:\WORK
};

// The bytes of a file read whole in mode, or "(none)" when it cannot be opened.
std::string read_all(dos::Services& services, const std::string& path, const char* mode) {
    std::unique_ptr<dos::Stream> stream = services.open(path, mode);
    if (!stream) return "(none)";
    std::string bytes;
    // A negative value ends the loop, so a zero byte in the middle of a file is kept. A read error
    // that is reported as a negative value would look like the end of the file.
    for (int byte = stream->get(); byte >= 0; byte = stream->get())
        bytes += static_cast<char>(byte);
    return bytes;
}

bool write_all(dos::Services& services, const std::string& path, const char* mode,
               const std::string& bytes) {
    std::unique_ptr<dos::Stream> stream = services.open(path, mode);
    // The result of close counts as well, since buffered bytes may not be written until then. If
    // write fails, close is skipped and the stream's destructor is left to finish.
    return stream && stream->write(bytes) && stream->close();
}

// A search's entries, one a line: name, attribute in hex, size (files only), open path.
std::string listing(dos::Services& services, const std::string& specification) {
    std::string text;
    // Entries stay in the order the services give them, so the order is part of what is compared:
    // B.C, a.c, c.C is byte order, as capitals come before small letters.
    for (const dos::FoundFile& entry : services.find_files(specification)) {
        char attribute[8];
        std::snprintf(attribute, sizeof attribute, "%02X", entry.attribute);
        bool directory = (entry.attribute & dos::attribute_directory) != 0;
        text += entry.name + " " + attribute + " " +
                (directory ? "-" : std::to_string(entry.size)) + " " + entry.open_path + "\n";
    }
    return text;
}

// What a case leaves: the listing of C:\WORK, and each file's bytes after its line.
std::string state(dos::Services& services) {
    std::string text;
    // The search covers the current directory alone: a subdirectory appears as its name, and files
    // inside it are not compared.
    for (const dos::FoundFile& entry : services.find_files("*.*")) {
        text += entry.open_path;
        if ((entry.attribute & dos::attribute_directory) == 0) {
            // Binary mode shows the bytes as stored, so CR and 1A appear in the expected text. The
            // newline added below is extra: a file holding "b\r\n" ends its entry with "\r\n\n".
            text += ": " + read_all(services, entry.open_path, "rb");
        }
        text += "\n";
    }
    return text;
}

// The operation is a plain function pointer, so the lambdas in the table capture nothing and work
// through the services they are given.
struct ContractCase {
    // This becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Made before the operation, in order: a name ending in "\" is a directory, any other a
    // file written in binary through the services.
    std::vector<std::pair<std::string, std::string>> setup;
    // The operation under test; what it returns is compared with result.
    std::string (*operation)(dos::Services&);
    std::string result;
    std::string after;  // state() after the operation
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages.
void PrintTo(const ContractCase& test, std::ostream* out) {
    *out << test.name;
}

// The parts in the order written: a braced list is evaluated left to right, a sum is not.
std::string join(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) text += part;
    return text;
}

std::string yes_no(bool value) {
    return value ? "yes" : "no";
}

const std::vector<ContractCase>& contract_cases() {
    // Built at the first call, so the suite's registration does not depend on the order in which
    // static objects are initialised.
    static const std::vector<ContractCase> cases = {
        // Directory search.
        {"SearchListsInByteOrderOfTheSpellings",
         {{"c.C", "3"}, {"B.C", "22"}, {"a.c", ""}},
         [](dos::Services& s) { return listing(s, "*.C"); },
         "B.C 20 2 B.C\nA.C 20 0 a.c\nC.C 20 1 c.C\n",
         "B.C: 22\na.c: \nc.C: 3\n"},
        {"SearchStarTakesNamesWithoutAnExtensionOnly",
         {{"MAKEFILE", "m"}, {"A.C", "a"}, {"B.", "b"}},
         [](dos::Services& s) { return listing(s, "*"); },
         "B. 20 1 B.\nMAKEFILE 20 1 MAKEFILE\n",
         "A.C: a\nB.: b\nMAKEFILE: m\n"},
        {"SearchQuestionMarkTakesOneCharacterOrTheEnd",
         {{"A.C", ""}, {"AB.C", ""}, {"ABC.C", ""}},
         [](dos::Services& s) { return listing(s, "A?.C"); },
         "A.C 20 0 A.C\nAB.C 20 0 AB.C\n",
         "A.C: \nAB.C: \nABC.C: \n"},
        {"SearchGivesDirectoriesWithTheirAttribute",
         {{"Sub\\", ""}, {"x.h", "h"}},
         [](dos::Services& s) { return listing(s, "*.*"); },
         "SUB 10 - Sub\nX.H 20 1 x.h\n",
         "Sub\nx.h: h\n"},
        {"SearchInASubdirectoryPrefixesItsOpenPaths",
         {{"Sub\\", ""}, {"Sub\\Deep.h", "dd"}, {"Sub\\a.H", "a"}},
         [](dos::Services& s) {
             // The directory part of an open path is spelled as in the search, "sub", and the last
             // part as the file was made. Deep.h comes before a.H because "D" sorts below "a" in
             // bytes.
             return join({listing(s, "sub\\*.H"), read_all(s, "SUB\\DEEP.H", "rb")});
         },
         "DEEP.H 20 2 sub\\Deep.h\nA.H 20 1 sub\\a.H\ndd",
         "Sub\n"},
        {"SearchFindsNothingInAMissingDirectory",
         {{"A.C", ""}},
         [](dos::Services& s) {
             // A missing directory and a pattern without matches give the same empty list, so a
             // caller cannot tell them apart.
             return join({listing(s, "NONE\\*.*"), listing(s, "*.H")});
         },
         "",
         "A.C: \n"},

        // Opening, reading and writing.
        {"TextWriteGivesCrLfAndTextReadTakesItBack",
         {},
         [](dos::Services& s) {
             // Four characters are written and six bytes stored, since each "\n" becomes "\r\n";
             // the text read drops the two CRs and returns the original four.
             return join({yes_no(write_all(s, "NEW.TXT", "w", "a\nb\n")), " ",
                          read_all(s, "new.txt", "r")});
         },
         "yes a\nb\n",
         "NEW.TXT: a\r\nb\r\n\n"},
        {"TextReadDropsCrAndEndsAt1A",
         {{"T.TXT",
           "a\r\nb\rc\x1a"
           "d\n"}},
         [](dos::Services& s) { return read_all(s, "T.TXT", "r"); },
         "a\nbc",
         "T.TXT: a\r\nb\rc\x1a"
         "d\n\n"},
        {"BinaryModesPassEveryByte",
         {{"B.BIN", std::string("\r\n\x1a\0z", 5)}},
         [](dos::Services& s) { return read_all(s, "b.bin", "rb"); },
         std::string("\r\n\x1a\0z", 5),
         std::string("B.BIN: \r\n\x1a\0z\n", 13)},
        {"OtherCaseAndDrivePathsReachTheSameFile",
         {{"Main.c", "x"}},
         [](dos::Services& s) {
             // The four forms are a bare name, a full path, a rooted path without a drive, and a
             // drive without a root, which starts from that drive's current directory. Each read
             // adds one "x".
             return join({read_all(s, "MAIN.C", "rb"), read_all(s, "C:\\WORK\\main.C", "rb"),
                          read_all(s, "\\work\\MAIN.c", "rb"), read_all(s, "c:main.c", "rb")});
         },
         "xxxx",
         "Main.c: x\n"},
        {"RewritingInOtherCaseKeepsTheSpelling",
         {{"Main.c", "old"}},
         [](dos::Services& s) { return yes_no(write_all(s, "MAIN.C", "wb", "new")); },
         "yes",
         "Main.c: new\n"},
        {"ANewFileKeepsTheGivenSpelling",
         {},
         [](dos::Services& s) { return yes_no(write_all(s, "New.Txt", "wb", "")); },
         "yes",
         "New.Txt: \n"},
        {"NothingOpensAMissingFileADirectoryOrABadMode",
         {{"Sub\\", ""}, {"A.C", "a"}},
         [](dos::Services& s) {
             // A.C exists, so its last two reads fail because of the modes "x" and "" alone. The
             // state afterwards shows that it still holds "a".
             return join({read_all(s, "NONE.C", "r"), read_all(s, "SUB", "rb"),
                          yes_no(write_all(s, "SUB", "wb", "x")), read_all(s, "A.C", "x"),
                          read_all(s, "A.C", "")});
         },
         "(none)(none)no(none)(none)",
         "A.C: a\nSub\n"},

        {"AnOwnFileIsCreatedAsOpenCreatesOne",
         {{"Old.Txt", "old"}},
         [](dos::Services& s) {
             std::unique_ptr<dos::Stream> created = s.create_own_file("New.Txt", "w");
             // The file exists in another spelling: its content "old" is replaced, and the name
             // stays Old.Txt. Mode "wb" stores the byte unchanged, while "w" above turns "\n" into
             // "\r\n".
             std::unique_ptr<dos::Stream> again = s.create_own_file("OLD.TXT", "wb");
             return join({yes_no(created && created->write("a\n") && created->close()),
                          yes_no(again && again->write("b") && again->close())});
         },
         "yesyes",
         "New.Txt: a\r\n\nOld.Txt: b\n"},

        // Locks.
        {"ALockMakesItsFileAndIsHeldOnce",
         {{"Held.Lck", "kept"}},
         [](dos::Services& s) {
             // The attempts live until the lambda returns, so the second meets a lock still held:
             // it gets none, and in_use is set. Locking an existing file leaves its content,
             // "kept", alone.
             dos::LockAttempt first = s.lock_file("New.Lck");
             dos::LockAttempt second = s.lock_file("NEW.LCK");
             dos::LockAttempt existing = s.lock_file("held.lck");
             return join({yes_no(first.lock != nullptr), yes_no(first.in_use),
                          yes_no(second.lock != nullptr), yes_no(second.in_use),
                          yes_no(existing.lock != nullptr)});
         },
         "yesnonoyesyes",
         "Held.Lck: kept\nNew.Lck: \n"},

        // Deleting, comparing and the current directory.
        {"RemoveTakesAnySpellingAndFailsOnNothing",
         {{"a.c", "a"}, {"B.C", "b"}},
         [](dos::Services& s) {
             // This relies on join's order: the first call removes a.c, so the second finds
             // nothing and answers no, as for X.C, which never existed.
             return join(
                 {yes_no(s.remove("A.C")), yes_no(s.remove("A.C")), yes_no(s.remove("X.C"))});
         },
         "yesnono",
         "B.C: b\n"},
        {"SameFileHoldsForOneExistingFileHoweverSpelled",
         {{"a.c", "a"}, {"b.c", "b"}},
         [](dos::Services& s) {
             // X.C and x.c name the same file, but it does not exist, so the answer is no: equal
             // names are not enough.
             return join({yes_no(s.same_file("A.C", "C:\\WORK\\a.c")),
                          yes_no(s.same_file("a.c", "b.c")), yes_no(s.same_file("X.C", "x.c"))});
         },
         "yesnono",
         "a.c: a\nb.c: b\n"},
        {"CurrentDirectoryIsTheDriveAndPath",
         {},
         [](dos::Services& s) { return s.current_directory().value_or("(none)"); },
         "C:\\WORK",
         ""},
    };
    return cases;
}

enum class Host { posix, fake };

void PrintTo(Host host, std::ostream* out) {
    *out << (host == Host::posix ? "the POSIX host" : "the fake machine");
}

// Each test gets a fresh machine, so nothing carries over between cases. A HostMachine changes the
// environment and working directory of the whole process, so two must not be alive in overlapping
// tests.
std::unique_ptr<Machine> make_machine(Host host) {
    if (host == Host::posix) return std::make_unique<HostMachine>();
    return std::make_unique<FakeMachine>();
}

class Contract : public testing::TestWithParam<std::tuple<ContractCase, Host>> {};

TEST_P(Contract, HostAndFakeGiveTheSameAnswers) {
    const auto& [test, host] = GetParam();
    // Declared before the services reference and kept to the end of the test, since state() still
    // reads files through it.
    std::unique_ptr<Machine> machine = make_machine(host);
    dos::Services& services = machine->services();
    // The order of the setup matters: "Sub\" has to be made before "Sub\Deep.h" can be written.
    // Names must not be empty, as back() is taken.
    for (const auto& [name, bytes] : test.setup) {
        if (name.back() == '\\') {
            machine->make_directory(name.substr(0, name.size() - 1));
        } else {
            ASSERT_TRUE(write_all(services, name, "wb", bytes)) << name;
        }
    }
    // Locks and streams held by the operation are released when it returns, before the state is
    // read.
    std::string result = test.operation(services);
    // Each machine is held to the expected text, not to the other machine's answer, so a mistake
    // shared by both still fails. EXPECT lets the state be compared even when the result differs.
    EXPECT_BYTES(result, test.result);
    std::string after = state(services);
    EXPECT_BYTES(after, test.after);
}

INSTANTIATE_TEST_SUITE_P(Services, Contract,
                         testing::Combine(testing::ValuesIn(contract_cases()),
                                          testing::Values(Host::posix, Host::fake)),
                         [](const auto& info) {
                             // The suffix keeps the names unique, as each case runs once per host:
                             // CurrentDirectoryIsTheDriveAndPath_Posix and
                             // CurrentDirectoryIsTheDriveAndPath_Fake.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Host::posix ? "_Posix" : "_Fake");
                         });

}  // namespace

// SPDX-License-Identifier: BSD-2-Clause
// What the host-facing tests share: a clean environment (no drive mappings, no display
// device, no COMSPEC), a working directory put back afterwards, and a temporary directory
// whose path has its links resolved.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <optional>
#include <string>

#include "posix_host.h"
#include "process.h"

namespace host_test {

class HostTest : public ::testing::Test {
protected:
    HostTest() {
        char* resolved = ::realpath(temp_.path().c_str(), nullptr);
        root_ = resolved;
        ::free(resolved);
        char* cwd = ::getcwd(nullptr, 0);
        saved_directory_ = cwd != nullptr ? cwd : "/";
        ::free(cwd);
        for (char letter = 'A'; letter <= 'Z'; ++letter) unset(std::string("DOSDRIVE_") + letter);
        unset("DOSVIDEO");
        unset("COMSPEC");
    }
    ~HostTest() override {
        if (::chdir(saved_directory_.c_str()) != 0)
            ADD_FAILURE() << "cannot return to the directory";
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }
    void enter(const std::string& directory) {
        ASSERT_EQ(::chdir(directory.c_str()), 0) << directory;
    }

    // The temporary directory, links resolved, and a path below it.
    const std::string& root() const { return root_; }
    std::string at(const std::string& relative) const { return root_ + "/" + relative; }
    void make(const std::string& relative, const std::string& bytes = "") {
        testing_support::write_file(at(relative), bytes);
    }

    dos::PosixServices services{"/nonexistent/program"};

private:
    void remember(const std::string& name) {
        if (saved_.count(name) != 0) return;
        const char* value = ::getenv(name.c_str());
        saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }

    testing_support::TempDir temp_;
    std::string root_;
    std::string saved_directory_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace host_test

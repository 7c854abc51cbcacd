// SPDX-License-Identifier: BSD-2-Clause
// helppack: packs a program's plain help text into the C++ source of its PackedHelpText at
// build time.
//
//   helppack --words N --namespace NS --final-line-feed|--no-final-line-feed
//            --output FILE.cpp TEXT
//
// A word is a run of ASCII letters and digits between other bytes, taken whole: a run of 2 to
// 12 bytes is a candidate, a longer one always stays literal, and case counts ("Word" and
// "word" are two words). The table holds exactly N words, the ones whose occurrences x
// (length - 1) - (length + 1) (the bytes they save) is highest, the longer first on equal
// profit, then the lower in byte order; it is filled even with words that save nothing.
// Runs of 7 or more blanks become a run code, shorter ones stay blanks. A text the printer
// could not give back exactly (a line over 79 characters, a NUL, CR or other control byte, a
// byte in the word codes 7Fh to 7Fh + N - 1, no final line feed, fewer than N words) is
// refused with a message on standard error and status 1, and no output is written, so that
// the build stops there.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "help_packer.h"

namespace {

constexpr int status_refused = 1;
constexpr int status_usage = 2;

struct Arguments {
    int words = 0;
    std::string name_space;
    std::optional<bool> final_line_feed;
    std::string output;
    std::string text;
};

int usage(const char* problem) {
    std::fprintf(stderr,
                 "helppack: %s\nusage: helppack --words N --namespace NS "
                 "--final-line-feed|--no-final-line-feed --output FILE.cpp TEXT\n",
                 problem);
    return status_usage;
}

bool parse_words(std::string_view value, int& words) {
    if (value.empty() || value.size() > 3) return false;
    int number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    words = number;
    return true;
}

// Reads the whole file; nothing when it cannot be opened or read.
std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// Writes beside the output and renames, so that a failed run never leaves a file the build
// would take as up to date.
bool write_output(const std::string& path, const std::string& source) {
    std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(source.data(), static_cast<std::streamsize>(source.size()));
        out.close();
        if (!out) {
            std::remove(partial.c_str());
            return false;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

std::string_view file_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    for (int at = 1; at < argc; ++at) {
        std::string_view argument = argv[at];
        bool has_value = at + 1 < argc;
        if (argument == "--final-line-feed") {
            arguments.final_line_feed = true;
        } else if (argument == "--no-final-line-feed") {
            arguments.final_line_feed = false;
        } else if (argument == "--words" && has_value) {
            if (!parse_words(argv[++at], arguments.words)) return usage("bad --words value");
        } else if (argument == "--namespace" && has_value) {
            arguments.name_space = argv[++at];
        } else if (argument == "--output" && has_value) {
            arguments.output = argv[++at];
        } else if (argument.starts_with("-") || !arguments.text.empty()) {
            return usage("unexpected argument");
        } else {
            arguments.text = argument;
        }
    }
    if (arguments.text.empty() || arguments.output.empty() || !arguments.final_line_feed) {
        return usage("missing argument");
    }
    if (!helppack::valid_namespace(arguments.name_space)) return usage("bad --namespace value");

    std::optional<std::string> text = read_text(arguments.text);
    if (!text) {
        std::fprintf(stderr, "helppack: %s: cannot read the help text\n", arguments.text.c_str());
        return status_refused;
    }
    helppack::PackResult result = helppack::pack_help(*text, arguments.words);
    if (result.refused) {
        if (result.line > 0) {
            std::fprintf(stderr, "%s:%zu: %s\n", arguments.text.c_str(), result.line,
                         result.reason.c_str());
        } else {
            std::fprintf(stderr, "%s: %s\n", arguments.text.c_str(), result.reason.c_str());
        }
        return status_refused;
    }
    std::string source = helppack::generated_source(
        result.packed, arguments.name_space, *arguments.final_line_feed, file_name(arguments.text));
    if (!write_output(arguments.output, source)) {
        std::fprintf(stderr, "helppack: %s: cannot write the output\n", arguments.output.c_str());
        return status_refused;
    }
    return 0;
}

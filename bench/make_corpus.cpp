// SPDX-License-Identifier: BSD-2-Clause
// Writes a deterministic C corpus for KORVEL's benchmark: files of function bodies, comments,
// strings and preprocessor lines, with names drawn from a large shared pool and a pool of each
// file's own, every recorded name kept below KORVEL's 7500 occurrences of one name, and a few
// names written in a second case so that the report has work to do.
//
// With a fourth argument the files lie in a nested tree of directories, as .c and .h files,
// and one name stands that many times in all, in two spellings, past any limit of one name.
//
// make_corpus <directory> <files> <megabytes> [<places of the one large name>]
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Below the 7500 places of the occurrence table, with room for the second spellings.
constexpr uint32_t most_uses = 7000;
constexpr uint32_t shared_names = 400000;
constexpr uint32_t own_names = 600;

// Whole words and the abbreviations C programmers use, all different.
const std::array<const char*, 160> words = {
    "buffer", "count",  "index",   "list",   "node",   "read",   "write",  "size",   "length",
    "value",  "table",  "entry",   "name",   "file",   "line",   "state",  "flag",   "mode",
    "data",   "block",  "offset",  "limit",  "start",  "end",    "next",   "prev",   "first",
    "last",   "head",   "tail",    "open",   "close",  "find",   "insert", "remove", "update",
    "parse",  "format", "print",   "scan",   "token",  "text",   "string", "number", "total",
    "result", "error",  "status",  "code",   "key",    "item",   "array",  "queue",  "stack",
    "tree",   "hash",   "map",     "set",    "get",    "put",    "init",   "free",   "alloc",
    "copy",   "move",   "swap",    "sort",   "merge",  "split",  "join",   "path",   "dir",
    "host",   "port",   "user",    "group",  "owner",  "time",   "date",   "clock",  "event",
    "timer",  "signal", "handler", "task",   "thread", "lock",   "wait",   "notify", "ready",
    "input",  "output", "stream",  "source", "target", "config", "option", "param",  "arg",
    "env",    "page",   "screen",  "window", "cursor", "row",    "column", "cell",   "color",
    "font",   "image",  "packet",  "frame",  "header", "footer", "body",   "field",  "record",
    "slot",   "match",  "rule",    "buf",    "len",    "ptr",    "tmp",    "str",    "num",
    "pos",    "ret",    "cnt",     "idx",    "src",    "dst",    "cur",    "val",    "err",
    "msg",    "ctx",    "cfg",     "req",    "res",    "fd",     "fp",     "id",     "db",
    "io",     "max",    "min",     "sum",    "avg",    "bit",    "reg",    "irq",    "dev",
    "drv",    "mem",    "addr",    "tbl",    "seq",    "ack",    "flags"};

const std::array<const char*, 25> keywords = {
    "int",    "char",    "void",     "return", "if",    "else",     "for",    "while", "static",
    "const",  "struct",  "unsigned", "long",   "break", "continue", "switch", "case",  "default",
    "sizeof", "typedef", "extern",   "do",     "short", "enum",     "printf"};

const std::array<const char*, 40> comment_words = {
    "the",   "of",     "a",     "to",    "is",  "in",   "and",  "this",  "that", "for",
    "when",  "it",     "be",    "with",  "not", "from", "each", "one",   "as",   "are",
    "which", "we",     "so",    "at",    "but", "if",   "by",   "on",    "all",  "keeps",
    "after", "before", "until", "every", "new", "old",  "here", "there", "then", "now"};

uint64_t random_state = 0x9E3779B97F4A7C15ull;

uint64_t next_random() {
    uint64_t z = (random_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t below(uint32_t bound) {
    return static_cast<uint32_t>(next_random() % bound);
}

double unit() {
    return static_cast<double>(next_random() >> 11) / 9007199254740992.0;
}

// A name for every number: one or two words and, beyond the pairs, a number; one style per
// number so that no two numbers fold to one name.
std::string name_of(uint32_t number) {
    const uint32_t count = words.size();
    std::vector<std::string> parts{words[number % count]};
    if (number >= count) parts.push_back(words[(number / count) % count]);
    uint32_t suffix = number / count / count;
    uint32_t style = (number * 2654435761u) >> 28;
    bool joined = style < 9 || style >= 14;  // snake_case and UPPER_CASE
    std::string name;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i];
        if (i > 0 && joined) name += '_';
        if ((style >= 9 && style < 12 && i > 0) || (style >= 12 && style < 14)) {
            part[0] = static_cast<char>(part[0] - 'a' + 'A');  // camelCase, PascalCase
        }
        if (style >= 14) {
            for (char& c : part) c = static_cast<char>(c - 'a' + 'A');
        }
        name += part;
    }
    if (suffix > 0) name += (joined ? "_" : "") + std::to_string(suffix);
    return name;
}

// Another spelling of the same name: one letter's case turned.
std::string respelled(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
            return name;
        }
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
            return name;
        }
    }
    return name;
}

struct Corpus {
    std::vector<uint32_t> uses;  // per name number
    uint64_t tokens = 0;
    uint64_t keyword_budget = 0;
    std::vector<uint32_t> keyword_uses = std::vector<uint32_t>(keywords.size());
};

// A name of the shared pool or of the file's own, skewed towards the low numbers.
std::string draw_name(Corpus& corpus, uint32_t own_base) {
    for (;;) {
        uint32_t number;
        if (below(100) < 45) {
            double u = unit();
            number = own_base + static_cast<uint32_t>(own_names * u * u);
        } else {
            double u = unit();
            number = static_cast<uint32_t>(shared_names * u * u);
        }
        if (corpus.uses[number] >= most_uses) continue;
        ++corpus.uses[number];
        ++corpus.tokens;
        std::string name = name_of(number);
        if (below(2000) == 0) return respelled(name);
        return name;
    }
}

// The keyword while its budget lasts, then a type name of the pool.
std::string keyword(Corpus& corpus, std::string_view wanted, uint32_t own_base) {
    for (size_t k = 0; k < keywords.size(); ++k) {
        if (wanted != keywords[k]) continue;
        if (corpus.keyword_uses[k] >= corpus.keyword_budget) break;
        ++corpus.keyword_uses[k];
        return keywords[k];
    }
    return draw_name(corpus, own_base);
}

std::string type_keyword(Corpus& corpus, uint32_t own_base) {
    static const char* types[] = {"int", "char", "void", "unsigned", "long", "short", "const"};
    return keyword(corpus, types[below(7)], own_base);
}

std::string small_letter() {
    return std::string(1, static_cast<char>('a' + below(26)));
}

std::string draw_operand(Corpus& corpus, uint32_t own_base) {
    uint32_t kind = below(100);
    if (kind < 12) return small_letter();
    if (kind < 20) return std::to_string(below(1000));
    if (kind < 21) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", below(65536));
        return hex;
    }
    return draw_name(corpus, own_base);
}

std::string comment(uint32_t length) {
    std::string text;
    for (uint32_t i = 0; i < length; ++i) {
        if (i > 0) text += ' ';
        text +=
            below(3) == 0 ? words[below(words.size())] : comment_words[below(comment_words.size())];
    }
    return text;
}

std::string expression(Corpus& corpus, uint32_t own_base) {
    std::string text = draw_operand(corpus, own_base);
    static const char* operators[] = {" + ", " - ", " * ", " / ", " & ", " | ", " == ", " < "};
    for (uint32_t i = below(4); i > 0; --i) {
        text += operators[below(8)];
        if (below(4) == 0) {
            text += draw_name(corpus, own_base) + "(" + draw_operand(corpus, own_base) + ", " +
                    draw_operand(corpus, own_base) + ")";
        } else if (below(6) == 0) {
            text += draw_name(corpus, own_base) + "->" + draw_name(corpus, own_base);
        } else {
            text += draw_operand(corpus, own_base);
        }
    }
    return text;
}

void write_function(std::string& out, Corpus& corpus, uint32_t own_base) {
    if (below(2) == 0)
        out += "/*\n * " + comment(8 + below(10)) + "\n * " + comment(6 + below(10)) + "\n */\n";
    out += keyword(corpus, "static", own_base) + " " + type_keyword(corpus, own_base) + " " +
           draw_name(corpus, own_base) + "(" + draw_name(corpus, own_base) + " *" +
           draw_name(corpus, own_base) + ", " + type_keyword(corpus, own_base) + " " +
           draw_name(corpus, own_base) + ")\n{\n";
    int depth = 1;
    for (uint32_t statement = 4 + below(30); statement > 0; --statement) {
        std::string indent(static_cast<size_t>(depth) * 4, ' ');
        uint32_t kind = below(100);
        if (kind < 35) {
            out +=
                indent + draw_name(corpus, own_base) + " = " + expression(corpus, own_base) + ";";
            if (below(5) == 0) out += "  // " + comment(3 + below(6));
            out += "\n";
        } else if (kind < 50) {
            out += indent + draw_name(corpus, own_base) + "(" + expression(corpus, own_base) +
                   ", " + draw_operand(corpus, own_base) + ");\n";
        } else if (kind < 60 && depth < 4) {
            out += indent + keyword(corpus, "if", own_base) + " (" + expression(corpus, own_base) +
                   ") {\n";
            ++depth;
        } else if (kind < 66 && depth < 4) {
            std::string i = small_letter();
            out += indent + keyword(corpus, "for", own_base) + " (" + i + " = 0; " + i + " < " +
                   draw_name(corpus, own_base) + "; " + i + "++) {\n";
            ++depth;
        } else if (kind < 76 && depth > 1) {
            --depth;
            out += std::string(static_cast<size_t>(depth) * 4, ' ') + "}\n";
        } else if (kind < 82) {
            out += indent + keyword(corpus, "printf", own_base) + "(\"" + comment(2 + below(5)) +
                   " %d\\n\", " + draw_name(corpus, own_base) + ");\n";
        } else if (kind < 88) {
            out += indent + "/* " + comment(4 + below(8)) + " */\n";
        } else if (kind < 92) {
            out += indent + keyword(corpus, "struct", own_base) + " " +
                   draw_name(corpus, own_base) + " *" + draw_name(corpus, own_base) + " = &" +
                   draw_name(corpus, own_base) + "[" + draw_operand(corpus, own_base) + "];\n";
        } else if (kind < 96) {
            out += "\n";
        } else {
            out += indent + keyword(corpus, "return", own_base) + " " +
                   expression(corpus, own_base) + ";\n";
        }
    }
    while (depth-- > 1) out += std::string(static_cast<size_t>(depth) * 4, ' ') + "}\n";
    out += "}\n\n";
}

// The large name, three times a line, and its second spelling once in every 500 lines.
constexpr const char* large_name = "hot_count";
constexpr const char* large_respelled = "Hot_count";
constexpr uint64_t large_per_line = 3;
constexpr uint64_t respelled_every = 500;

void write_large_name(std::string& out, uint64_t places) {
    static uint64_t lines = 0;
    for (uint64_t line = 0; line < places / large_per_line; ++line) {
        const char* middle = ++lines % respelled_every == 0 ? large_respelled : large_name;
        out += std::string("    ") + large_name + " = " + middle + " + " + large_name + ";\n";
    }
}

// The tree's path of a file: 24 modules of 8 parts, every fifth file one level deeper, .c and
// .h files in turn.
std::string tree_path(const std::string& directory, uint32_t file) {
    char path[96];
    std::snprintf(path, sizeof path, "/mod%02u/part%u%s", file % 24, (file / 24) % 8,
                  file % 5 == 0 ? "/impl" : "");
    std::filesystem::create_directories(directory + path);
    char name[32];
    std::snprintf(name, sizeof name, "/m%05u.%s", file, file % 2 == 0 ? "c" : "h");
    return directory + path + name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: make_corpus <directory> <files> <megabytes> [<large places>]\n");
        return 2;
    }
    std::string directory = argv[1];
    uint32_t files = static_cast<uint32_t>(std::atoi(argv[2]));
    uint64_t bytes_per_file = static_cast<uint64_t>(std::atof(argv[3]) * 1048576.0 / files);
    bool tree = argc == 5;
    uint64_t large_places = tree ? std::strtoull(argv[4], nullptr, 10) : 0;
    uint64_t large_per_file = large_places / files;
    // Each place of the large name takes about 13 bytes of the file.
    uint64_t other_bytes = bytes_per_file - std::min(bytes_per_file, large_per_file * 13);
    Corpus corpus;
    uint32_t numbers = shared_names + files * own_names;
    std::set<std::string> folded;
    for (uint32_t number = 0; number < numbers; ++number) {
        std::string name = name_of(number);
        for (char& c : name) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        if (!folded.insert(name).second) {
            std::fprintf(stderr, "make_corpus: two numbers give the name %s\n", name.c_str());
            return 1;
        }
    }
    corpus.uses.assign(shared_names + static_cast<size_t>(files) * own_names, 0);
    // About 1 token in 7 bytes; each keyword stays below the limit over the whole corpus.
    uint64_t expected_tokens = bytes_per_file * files / 7;
    corpus.keyword_budget = std::min<uint64_t>(most_uses, expected_tokens / 1000);
    for (uint32_t file = 0; file < files; ++file) {
        uint32_t own_base = shared_names + file * own_names;
        // "include", "stdio" and "define" stand in the files' heads: they too stay below the
        // limit, however many files there are.
        std::string out = "/* " + comment(10) + " */\n";
        if ((file + 1) * 2 < most_uses) {
            out += "#include <stdio.h>\n#include \"" + name_of(own_base) + ".h\"\n\n";
        }
        for (uint32_t i = 0; i < 6 && (file + 1) * 6 < most_uses; ++i) {
            out += "#define " + name_of(own_base + i) + " " + std::to_string(below(4096)) + "\n";
        }
        out += "\n";
        while (out.size() < other_bytes) write_function(out, corpus, own_base);
        if (tree) {
            out += "static void hot_path(void)\n{\n";
            write_large_name(out, large_per_file);
            out += "}\n";
        }
        std::string path;
        if (tree) {
            path = tree_path(directory, file);
        } else {
            char name[64];
            std::snprintf(name, sizeof name, "/m%03u.c", file);
            path = directory + name;
        }
        std::FILE* stream = std::fopen(path.c_str(), "wb");
        if (stream == nullptr || std::fwrite(out.data(), 1, out.size(), stream) != out.size() ||
            std::fclose(stream) != 0) {
            std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    uint32_t most = 0;
    for (uint32_t uses : corpus.uses) most = uses > most ? uses : most;
    std::printf("%u files, %llu names drawn, most uses of one name %u", files,
                static_cast<unsigned long long>(corpus.tokens), most);
    if (tree) {
        std::printf(", %s in two spellings %llu times", large_name,
                    static_cast<unsigned long long>(large_per_file / large_per_line *
                                                    large_per_line * files));
    }
    std::printf("\n");
    return 0;
}

// A stand-in for another release's executable in the regional tests: writes
// its arguments, one a line, to "<its own path>.args" and exits with 0.

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 1 || !argv[0]) return 1;
    const std::string out = std::string(argv[0]) + ".args";
    const std::string temp = out + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return 1;
    for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    if (std::fclose(f) != 0) return 1;
    // Published whole, so a reader never sees half the list.
    return std::rename(temp.c_str(), out.c_str()) == 0 ? 0 : 1;
}

// A stand-in for a helper program: it writes what it was started with into
// "helper.log" beside itself (the command line, the working directory, the
// argument count) and a copy of the file its first argument names
// ("helper.copy"), then ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string dir(self);
    dir.erase(dir.find_last_of('\\') + 1);
    char cwd[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof cwd, cwd);
    std::string body;
    if (argc > 1) {
        if (FILE *in = std::fopen(argv[1], "rb")) {
            char buffer[4096];
            size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
                body.append(buffer, got);
            std::fclose(in);
        }
    }
    if (FILE *copy = std::fopen((dir + "helper.copy").c_str(), "wb")) {
        std::fwrite(body.data(), 1, body.size(), copy);
        std::fclose(copy);
    }
    // Written last, under another name and then moved into place: its
    // presence says the copy is complete and the log whole.
    const std::string part = dir + "helper.log.part";
    if (FILE *log = std::fopen(part.c_str(), "wb")) {
        std::fprintf(log, "line=%s\ncwd=%s\nargc=%d\nfile=%s\n", GetCommandLineA(), cwd, argc,
                     argc > 1 ? argv[1] : "");
        std::fclose(log);
        MoveFileExA(part.c_str(), (dir + "helper.log").c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    return 0;
}

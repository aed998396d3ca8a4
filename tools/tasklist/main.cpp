// tasklist: lists the running processes by image name, in the table layout of the system program
// of that name, and honours its filters:
//
//   tasklist [/NH] [/FI "IMAGENAME eq|ne NAME"]... [/FI "PID eq|ne|gt|lt|ge|le N"]...
//
// Options and filter keywords are case-insensitive and may start with '/' or '-'. Several
// filters must all hold. An image name value may end in '*' to match a prefix; names compare
// without regard to ASCII case, as they do on the system this program stands in for.
//
// The image name of a process is the file name of /proc/<pid>/exe, or of the first element of
// its command line when that cannot be read. A process also matches an image-name filter by the
// file name of its first command-line element, so a program started through a link under
// another name is found by the name it was started with. Zombies are not listed, nor processes
// whose real user is not the caller.
//
// With CORVID_TASKLIST_SAME_RUNTIME=1 in the environment only processes whose start-up
// environment holds the same CORVID_RUNTIME_DIR as this one are listed: tests that run in
// parallel, each with a runtime folder of its own, then never see each other's processes.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace {

struct Process {
    long pid = 0;
    std::string imageName;      // shown
    std::string exeName;        // file name of /proc/<pid>/exe
    std::string argv0Name;      // file name of cmdline[0]
    long sessionId = 0;
    long long residentKb = 0;
};

enum class Key { ImageName, Pid };
enum class Op { Eq, Ne, Gt, Lt, Ge, Le };

struct Filter {
    Key key;
    Op op;
    std::string value;
    long number = 0;
};

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    const size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool readFile(const std::string& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    content = ss.str();
    return true;
}

bool parseFilter(const std::string& text, Filter& filter)
{
    std::istringstream in(trim(text));
    std::string key, op;
    if (!(in >> key >> op))
        return false;
    std::string value;
    std::getline(in, value);
    value = trim(value);
    if (value.empty())
        return false;

    key = lower(key);
    op = lower(op);
    if (key == "imagename")
        filter.key = Key::ImageName;
    else if (key == "pid")
        filter.key = Key::Pid;
    else
        return false;

    if (op == "eq")
        filter.op = Op::Eq;
    else if (op == "ne")
        filter.op = Op::Ne;
    else if (filter.key == Key::Pid && op == "gt")
        filter.op = Op::Gt;
    else if (filter.key == Key::Pid && op == "lt")
        filter.op = Op::Lt;
    else if (filter.key == Key::Pid && op == "ge")
        filter.op = Op::Ge;
    else if (filter.key == Key::Pid && op == "le")
        filter.op = Op::Le;
    else
        return false;

    filter.value = value;
    if (filter.key == Key::Pid) {
        char* end = nullptr;
        filter.number = std::strtol(value.c_str(), &end, 10);
        if (!end || *end != '\0')
            return false;
    }
    return true;
}

bool nameMatches(const std::string& name, const std::string& pattern)
{
    if (name.empty())
        return false;
    const std::string n = lower(name);
    const std::string p = lower(pattern);
    if (!p.empty() && p.back() == '*')
        return n.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0;
    return n == p;
}

// For an image-name filter that holds, the name to show: the one it matched by.
bool filterHolds(const Filter& f, Process& p)
{
    if (f.key == Key::Pid) {
        switch (f.op) {
        case Op::Eq: return p.pid == f.number;
        case Op::Ne: return p.pid != f.number;
        case Op::Gt: return p.pid > f.number;
        case Op::Lt: return p.pid < f.number;
        case Op::Ge: return p.pid >= f.number;
        case Op::Le: return p.pid <= f.number;
        }
        return false;
    }
    const bool byExe = nameMatches(p.exeName, f.value);
    const bool byArgv0 = !byExe && nameMatches(p.argv0Name, f.value);
    if (f.op == Op::Eq) {
        if (byArgv0)
            p.imageName = p.argv0Name;
        return byExe || byArgv0;
    }
    return !byExe && !byArgv0;
}

std::optional<std::string> environmentValue(const std::string& environ, const std::string& name)
{
    const std::string prefix = name + '=';
    size_t start = 0;
    while (start < environ.size()) {
        size_t end = environ.find('\0', start);
        if (end == std::string::npos)
            end = environ.size();
        if (environ.compare(start, prefix.size(), prefix) == 0)
            return environ.substr(start + prefix.size(), end - start - prefix.size());
        start = end + 1;
    }
    return std::nullopt;
}

bool readProcess(long pid, Process& p)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string stat;
    if (!readFile(dir + "/stat", stat))
        return false;
    // pid (comm) state ppid pgrp session ...; comm may hold blanks and parentheses.
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    char state = '?';
    long ppid = 0, pgrp = 0, session = 0;
    rest >> state >> ppid >> pgrp >> session;
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;
    // Only the processes of the user who asks: another user's programs cannot be reached here
    // anyway (their runtime folder and channel key are private).
    std::string status;
    if (!readFile(dir + "/status", status))
        return false;
    const size_t uidLine = status.find("\nUid:");
    if (uidLine == std::string::npos)
        return false;
    std::istringstream uids(status.substr(uidLine + 5));
    long realUid = -1;
    if (!(uids >> realUid) || realUid != static_cast<long>(::getuid()))
        return false;

    p.pid = pid;
    p.sessionId = session;

    char link[4096];
    const ssize_t n = ::readlink((dir + "/exe").c_str(), link, sizeof(link) - 1);
    if (n > 0) {
        std::string exe(link, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        p.exeName = baseName(exe);
    }
    std::string cmdline;
    if (readFile(dir + "/cmdline", cmdline) && !cmdline.empty())
        p.argv0Name = baseName(std::string(cmdline.c_str()));

    p.imageName = !p.exeName.empty() ? p.exeName : !p.argv0Name.empty() ? p.argv0Name : comm;

    std::string statm;
    if (readFile(dir + "/statm", statm)) {
        std::istringstream in(statm);
        long long size = 0, resident = 0;
        if (in >> size >> resident)
            p.residentKb = resident * (::sysconf(_SC_PAGESIZE) / 1024);
    }
    return true;
}

std::vector<long> processIds()
{
    std::vector<long> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (end && *end == '\0' && pid > 0)
            pids.push_back(pid);
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string groupedThousands(long long value)
{
    std::string digits = std::to_string(value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<size_t>(i), ",");
    return digits;
}

void usage(FILE* out)
{
    std::fputs("\nTASKLIST [/NH] [/FI filter]...\n\n"
               "Lists the running processes.\n\n"
               "  /NH          leave the column headers out\n"
               "  /FI filter   show only the processes the filter selects\n\n"
               "Filters:\n"
               "  IMAGENAME    eq, ne    image name, '*' at the end matches a prefix\n"
               "  PID          eq, ne, gt, lt, ge, le    process id\n\n"
               "Example:\n"
               "  TASKLIST /FI \"IMAGENAME eq AppComponentEditor.exe\"\n",
               out);
}

int invalidOption(const std::string& arg)
{
    std::fprintf(stderr, "ERROR: Invalid argument/option - '%s'.\nType \"TASKLIST /?\" for usage.\n", arg.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    bool header = true;
    std::vector<Filter> filters;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-'))
            return invalidOption(arg);
        const std::string option = lower(arg.substr(1));
        if (option == "?") {
            usage(stdout);
            return 0;
        }
        if (option == "nh") {
            header = false;
        } else if (option == "fi") {
            if (i + 1 >= argc) {
                std::fputs("ERROR: Invalid syntax. Value expected for '/FI'.\nType \"TASKLIST /?\" for usage.\n", stderr);
                return 1;
            }
            Filter f;
            if (!parseFilter(argv[++i], f)) {
                std::fputs("ERROR: The search filter cannot be recognized.\n", stderr);
                return 1;
            }
            filters.push_back(f);
        } else {
            return invalidOption(arg);
        }
    }

    const char* scope = std::getenv("CORVID_TASKLIST_SAME_RUNTIME");
    const bool sameRuntimeOnly = scope && std::strcmp(scope, "1") == 0;
    const char* ownRuntime = std::getenv("CORVID_RUNTIME_DIR");

    std::vector<Process> shown;
    for (long pid : processIds()) {
        Process p;
        if (!readProcess(pid, p))
            continue;
        bool all = true;
        for (const Filter& f : filters)
            all = all && filterHolds(f, p);
        if (!all)
            continue;
        if (sameRuntimeOnly) {
            std::string environ;
            if (!readFile("/proc/" + std::to_string(pid) + "/environ", environ))
                continue;
            const std::optional<std::string> runtime = environmentValue(environ, "CORVID_RUNTIME_DIR");
            if (runtime.has_value() != (ownRuntime != nullptr) || (runtime && *runtime != ownRuntime))
                continue;
        }
        shown.push_back(p);
    }

    if (shown.empty()) {
        std::fputs("INFO: No tasks are running which match the specified criteria.\n", stdout);
        return 0;
    }
    if (header) {
        std::printf("\n%-25s %8s %-16s %11s %12s\n", "Image Name", "PID", "Session Name", "Session#", "Mem Usage");
        std::printf("========================= ======== ================ =========== ============\n");
    }
    for (const Process& p : shown) {
        // A name longer than its column is shown whole, not cut: callers look for it in the output.
        const std::string& name = p.imageName;
        const std::string mem = groupedThousands(p.residentKb) + " K";
        std::printf("%-25s %8ld %-16s %11ld %12s\n", name.c_str(), p.pid, "Console", p.sessionId, mem.c_str());
    }
    return 0;
}

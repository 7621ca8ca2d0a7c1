// Start-up of the client next to a bare wx frame, on the X display of the run (start it under
// xvfb-run). Each round starts the client with its help start page, the client with a text file
// named on its command line (no web page), and a bare wxFrame made by this program itself
// ("--bare-frame"); the three interleave so that a busy machine weighs on each alike. Measured:
// the time from the start of the process to the map of its first top-level window, and the resident
// memory five seconds after the start, of the process alone and with its child processes (the web
// engine's). VK_BENCH_ROUNDS sets the rounds (default 5); the medians are printed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class BareApp : public wxApp {
  public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bare");
        frame->Maximize(true);
        frame->Show(true);
        return true;
    }
};

using Clock = std::chrono::steady_clock;

// Resident kilobytes of a process, 0 when it is gone.
long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The processes whose parent chain leads to root, root included.
std::vector<pid_t> Family(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent[std::atoi(name.c_str())] = ppid;
    }
    std::vector<pid_t> out;
    for (const auto& [pid, ppid] : parent) {
        for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0)
            if (p == root) {
                out.push_back(pid);
                break;
            }
    }
    return out;
}

pid_t WindowPid(Display* display, Window w) {
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

struct Sample {
    double mappedMs = -1;
    long rssKb = 0, familyRssKb = 0;
};

Sample Run(Display* display, const std::vector<std::string>& argv, const std::string& registry) {
    Sample s;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);  // drops what came before
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        setenv("VELKORKM_REGISTRY", registry.c_str(), 1);
        setenv("VELKORKM_MESSAGEBOX_LOG", "/dev/null", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // The first top-level window of the process (or of a child of it) that is mapped.
    const int fd = ConnectionNumber(display);
    while (s.mappedMs < 0 && Clock::now() - start < std::chrono::seconds(60)) {
        if (!XPending(display)) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            timeval tv{0, 100000};
            select(fd + 1, &set, nullptr, nullptr, &tv);
            continue;
        }
        XEvent e;
        XNextEvent(display, &e);
        if (e.type != MapNotify || e.xmap.override_redirect)
            continue;
        const pid_t owner = WindowPid(display, e.xmap.window);
        if (owner == pid || owner == 0)
            s.mappedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    std::this_thread::sleep_until(start + std::chrono::seconds(5));
    s.rssKb = RssKb(pid);
    for (pid_t p : Family(pid)) s.familyRssKb += RssKb(p);
    kill(-pid, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its helpers go too
    return s;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare-frame") == 0) {
        wxApp::SetInstance(new BareApp);
        return wxEntry(argc, argv);
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    const char* roundsText = std::getenv("VK_BENCH_ROUNDS");
    const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 5);
    char folder[] = "/tmp/vk_bench_startupXXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string dir = folder;
    const std::string text = dir + "/note.txt";
    std::ofstream(text) << "text\n";
    const std::string self = std::filesystem::canonical("/proc/self/exe");
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::vector<Sample> samples;
    } cases[] = {
        {"client, help start page", {VK_CLIENT_PROGRAM}, {}},
        {"client, a text file named", {VK_CLIENT_PROGRAM, text}, {}},
        {"bare wx frame", {self, "--bare-frame"}, {}},
    };
    for (int round = 0; round < rounds; ++round)
        for (Case& c : cases) {
            const Sample s = Run(display, c.argv, dir + "/registry-" + std::to_string(round) + ".ini");
            std::printf("%-28s round %d: mapped %8.1f ms, RSS %6.1f MB, with children %6.1f MB\n", c.name,
                        round, s.mappedMs, s.rssKb / 1024.0, s.familyRssKb / 1024.0);
            c.samples.push_back(s);
        }
    std::printf("\nMedians of %d rounds\n%-28s %12s %10s %14s %12s\n", rounds, "case", "mapped ms", "RSS MB",
                "w/children MB", "time / bare");
    double bare = 0;
    for (const Case& c : cases)
        if (std::strcmp(c.name, "bare wx frame") == 0) {
            std::vector<double> t;
            for (const Sample& s : c.samples) t.push_back(s.mappedMs);
            bare = Median(t);
        }
    for (const Case& c : cases) {
        std::vector<double> t, r, f;
        for (const Sample& s : c.samples) {
            t.push_back(s.mappedMs);
            r.push_back(s.rssKb / 1024.0);
            f.push_back(s.familyRssKb / 1024.0);
        }
        std::printf("%-28s %12.1f %10.1f %14.1f %12.2f\n", c.name, Median(t), Median(r), Median(f),
                    bare > 0 ? Median(t) / bare : 0.0);
    }
    std::filesystem::remove_all(dir);
    XCloseDisplay(display);
    return 0;
}

// Times zirnhtml against the copy floor and the installed peers on the
// benchmark logs and prints the table.
//
//   bench_table ZIRNHTML COPY_FLOOR WORKDIR RUNS LOG...
//
// For each log, zirnhtml and the floor run alternately, RUNS times each, so
// that a ratio holds on a noisy machine: the floor copies the page that
// zirnhtml has just written. Peers (aha, ansi2html) read the log on standard
// input and write their page on standard output; a missing one is skipped
// and said so. Figures are medians; CPU is user + system time of the child,
// memory its peak resident set, both from wait4.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct sample {
    double wall = 0, cpu = 0;
    long peak_kib = 0;
    bool ok = false;
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs argv; stdin/stdout redirected to files when given.
sample spawn(const std::vector<std::string>& args, const std::string& in = "",
             const std::string& out = "") {
    const double start = now();
    const pid_t child = fork();
    if (child == 0) {
        if (!in.empty()) dup2(open(in.c_str(), O_RDONLY), 0);
        if (!out.empty()) dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    sample s;
    s.wall = now() - start;
    s.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    s.peak_kib = usage.ru_maxrss;
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return s;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

long long file_size(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

struct summary {
    double wall, cpu, peak_mib;
};

summary summarise(const std::vector<sample>& samples) {
    std::vector<double> wall, cpu, peak;
    for (const sample& s : samples) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
        peak.push_back(static_cast<double>(s.peak_kib) / 1024);
    }
    return {median(wall), median(cpu), median(peak)};
}

void print_row(const std::string& log_name, const std::string& program, double log_mb,
               const summary& s, const std::string& ratio) {
    std::printf("| %-8s | %-10s | %8.0f | %7.3f | %7.3f | %-9s | %6.1f |\n", log_name.c_str(),
                program.c_str(), log_mb / s.wall, s.wall, s.cpu, ratio.c_str(), s.peak_mib);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench_table ZIRNHTML COPY_FLOOR WORKDIR RUNS LOG...\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // rows show as they are measured
    const std::string zirnhtml = argv[1], floor = argv[2], work = argv[3];
    const int runs = std::max(1, std::atoi(argv[4]));
    const char* const targets[][2] = {{"session", "2.0"}, {"plain", "1.5"}, {"dense", "3.0"}};

    std::vector<std::string> peers;
    for (const char* peer : {"aha", "ansi2html"}) {
        if (on_path(peer))
            peers.push_back(peer);
        else
            std::printf("peer %s is not installed: skipped\n", peer);
    }

    std::printf(
        "\n| log      | program    | MB/s log | wall s  | CPU s   | CPU/floor | RSS MiB |\n");
    std::printf("|----------|------------|----------|---------|---------|-----------|---------|\n");
    bool all_met = true, all_ran = true;
    std::string verdicts;
    for (int i = 5; i < argc; ++i) {
        const std::string log = argv[i];
        std::string name = log.substr(log.find_last_of('/') + 1);
        name = name.substr(0, name.find_first_of("-."));
        const double log_mb = static_cast<double>(file_size(log)) / 1e6;
        const std::string page = work + "/" + name + ".zirnhtml.html";
        const std::string copy = work + "/" + name + ".floor.html";

        std::vector<sample> ours, floors;
        std::vector<double> ratios;
        for (int r = 0; r < runs; ++r) {
            ours.push_back(spawn({zirnhtml, log, page}));
            floors.push_back(spawn({floor, page, copy}));
            all_ran = all_ran && ours.back().ok && floors.back().ok;
            ratios.push_back(ours.back().cpu / std::max(floors.back().cpu, 1e-6));
        }
        const double ratio = median(ratios);
        char ratio_text[32];
        std::snprintf(ratio_text, sizeof ratio_text, "%.2f", ratio);
        print_row(name, "zirnhtml", log_mb, summarise(ours), ratio_text);
        print_row(name, "copy floor", log_mb, summarise(floors), "1.00");
        for (const std::string& peer : peers) {
            std::vector<sample> times;
            for (int r = 0; r < runs; ++r)
                times.push_back(spawn({peer}, log, work + "/" + name + "." + peer + ".html"));
            print_row(name, peer, log_mb, summarise(times), "");
        }
        for (const auto& target : targets) {
            if (name != target[0]) continue;
            const bool met = ratio <= std::atof(target[1]);
            all_met = all_met && met;
            verdicts += "  " + name + ": CPU " + ratio_text + " x floor, target at most " +
                        target[1] + ": " + (met ? "met" : "MISSED") + "\n";
        }
    }
    std::printf("\n%s", verdicts.c_str());
    if (!all_ran) std::printf("a run of zirnhtml or the floor FAILED\n");
    return all_ran ? (all_met ? 0 : 3) : 1;
}

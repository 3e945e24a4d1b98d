// Measures zirnhtml on the benchmark logs and prints Markdown tables, each
// followed by its verdicts against the speed targets.
//
//   bench_table times [--pairs N] [--peer-runs N] [--peer-mib MIB]
//               ZIRNHTML COPY_FLOOR IO_FLOOR DIR LOG...
//   bench_table portable [--pairs N] ZIRNHTML PORTABLE DIR LOG...
//   bench_table instructions [--annotate] [--beside LABEL=ZIRNHTML2]... ZIRNHTML DIR LOG...
//
// times: for each log, N pairs of runs: zirnhtml converts the log into a
// page in DIR, then COPY_FLOOR copies that page in 1 MiB blocks. The ratio
// of the two CPU times (user + sys, from wait4) is taken pair by pair, so
// that a busy spell of a shared machine falls on both halves of a pair.
// Each pair then runs IO_FLOOR, which reads the log and writes a page of the
// same size in zirnhtml's block sizes; zirnhtml's CPU over that is a second
// ratio, with targets of its own.
// The peers (aha, ansi2html) read the log on standard input and write the
// page on standard output, on the logs of MIB MiB only; a missing one is
// skipped and said so.
//
// portable: for each log, N pairs of runs of ZIRNHTML and of PORTABLE, a
// build with the word-at-a-time search alone, the one of them first in odd
// pairs, the other in even ones; PORTABLE's CPU over ZIRNHTML's is taken
// pair by pair. Both must write the same page.
//
// instructions: zirnhtml under cachegrind with its branch simulator,
// instructions of the whole run per byte of log and mispredicted branches
// per KiB of log; --annotate adds cachegrind's count by function; each
// --beside counts another build of zirnhtml (another compiler's, the
// portable one) the same way, its figure and its multiple of ZIRNHTML's in
// columns of their own.
//
// Logs are named KIND-...; KIND (real, chat, session, plain, dense) picks
// the targets. The tables give each log's escape sequences per KiB, counted
// as the converter finds them (sequence_count.h), and its page's size as a
// multiple of the log's.
// Exit status: 0 every target met, 3 a target missed, 1 a run failed.
#include "sequence_count.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// CPU as a multiple of the page copy's; 0 for a kind without a target.
double ratio_target(const std::string& kind) {
    if (kind == "real" || kind == "chat" || kind == "session") return 1.3;
    if (kind == "plain") return 1.2;
    if (kind == "dense") return 1.5;
    return 0;
}

// The portable build's CPU as a multiple of the default build's; 0 for a
// kind without a target.
double portable_target(const std::string& kind) {
    if (kind == "chat" || kind == "plain") return 1.4;
    return 0;
}

// CPU as a multiple of the log read and a page of its size written (the
// I/O floor); 0 for a kind without a target.
double io_ratio_target(const std::string& kind) {
    if (kind == "real") return 1.35;
    if (kind == "chat" || kind == "session") return 1.4;
    if (kind == "plain") return 1.3;
    if (kind == "dense") return 1.45;
    return 0;
}

// Instructions per log byte; 0 for a kind without a target.
double instruction_target(const std::string& kind) {
    if (kind == "real" || kind == "chat") return 3.5;
    if (kind == "session") return 2.61;
    if (kind == "plain") return 1.51;
    if (kind == "dense") return 6.79;
    return 0;
}

// Mispredicted branches per KiB of log, as cachegrind's branch simulator
// counts them; 0 for a kind without a target.
double mispredict_target(const std::string& kind) {
    if (kind == "chat" || kind == "session") return 35;
    if (kind == "real" || kind == "dense") return 30;
    return 0;
}

struct run_result {
    double wall = 0, user = 0, sys = 0, peak_mib = 0;
    int status = -1; // exit status, 128 + signal when killed, -1 not started
    double cpu() const { return user + sys; }
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double monotonic_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Files for the child's standard input, output and error; empty: inherited.
struct redirects {
    std::string in, out, err;
};

run_result spawn(const std::vector<std::string>& args, const redirects& files = {}) {
    std::fflush(stdout);
    const double start = monotonic_seconds();
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        const auto attach = [](const std::string& path, int flags, int fd) {
            if (path.empty()) return true;
            const int opened = open(path.c_str(), flags, 0644);
            return opened >= 0 && dup2(opened, fd) == fd && close(opened) == 0;
        };
        const int create = O_WRONLY | O_CREAT | O_TRUNC;
        if (!attach(files.in, O_RDONLY, 0) || !attach(files.out, create, 1) ||
            !attach(files.err, create, 2))
            _exit(126);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) return {};
    run_result result;
    result.wall = monotonic_seconds() - start;
    result.user = seconds(usage.ru_utime);
    result.sys = seconds(usage.ru_stime);
    result.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

struct spread {
    double median = 0, min = 0, max = 0;
    std::size_t count = 0;
};

spread spread_of(std::vector<double> values) {
    spread s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "median (min–max)", or the one value when there is one.
std::string with_spread(const spread& s, int decimals) {
    if (s.count < 2) return fixed(s.median, decimals);
    return fixed(s.median, decimals) + " (" + fixed(s.min, decimals) + "–" +
           fixed(s.max, decimals) + ")";
}

struct log_file {
    std::string path, kind;
    unsigned long long bytes = 0, sequences = 0;
    double mib() const { return static_cast<double>(bytes) / (1 << 20); }
    std::string label() const { return kind + " " + fixed(mib(), mib() < 10 ? 1 : 0) + " MiB"; }
    std::string per_kib() const {
        return fixed(static_cast<double>(sequences) * 1024 / static_cast<double>(bytes), 1);
    }
    std::string page_ratio(unsigned long long page_bytes) const {
        return fixed(static_cast<double>(page_bytes) / static_cast<double>(bytes), 2);
    }
};

// Reads the whole log once for its size and its count of sequences.
bool describe(const std::string& path, log_file& log) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        std::printf("cannot read the log %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bench::sequence_count sequences;
    std::vector<char> block(1 << 20);
    unsigned long long bytes = 0;
    ssize_t got = 0;
    while ((got = read(fd, block.data(), block.size())) > 0) {
        sequences.add(block.data(), static_cast<std::size_t>(got));
        bytes += static_cast<unsigned long long>(got);
    }
    const int read_error = errno;
    close(fd);
    if (got < 0 || bytes == 0) {
        std::printf("cannot read the log %s: %s\n", path.c_str(),
                    got < 0 ? std::strerror(read_error) : "it is empty");
        return false;
    }
    const std::string name = path.substr(path.find_last_of('/') + 1);
    log.path = path;
    log.kind = name.substr(0, name.find_first_of("-."));
    log.bytes = bytes;
    log.sequences = sequences.complete();
    return true;
}

unsigned long long file_size(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<unsigned long long>(info.st_size) : 0;
}

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line.empty() ? "nothing" : "\"" + line + "\"";
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// One line of progress on a terminal; nothing when standard error is a file,
// so that a captured output holds only the tables.
void progress(const std::string& text) {
    if (isatty(2)) std::fprintf(stderr, "\r\033[K%s", text.c_str());
}

// A program's row of the times table, from its runs on one log.
struct times_row {
    std::string log, program;
    double log_mb = 0;
    std::vector<run_result> runs;
    bool show_speed = true;

    std::string print() const {
        std::vector<double> wall, user, sys, peak;
        std::string status = "ok";
        for (const run_result& r : runs) {
            wall.push_back(r.wall);
            user.push_back(r.user);
            sys.push_back(r.sys);
            peak.push_back(r.peak_mib);
            if (r.status != 0) status = "exit " + std::to_string(r.status);
        }
        const spread w = spread_of(wall);
        return "| " + log + " | " + program + " | " + std::to_string(runs.size()) + " | " +
               with_spread(w, 3) + " | " + with_spread(spread_of(user), 3) + " | " +
               with_spread(spread_of(sys), 3) + " | " +
               (show_speed ? fixed(log_mb / w.median, 0) : "") + " | " +
               fixed(spread_of(peak).median, 1) + " | " + status + " |\n";
    }
};

struct options {
    int pairs = 9, peer_runs = 3;
    double peer_mib = -1;
    bool annotate = false;
    struct build {
        std::string label, program;
    };
    std::vector<build> beside; // --beside LABEL=ZIRNHTML2, in order
    std::vector<std::string> positional;
};

bool parse(int argc, char** argv, options& o) {
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--pairs" && has_value)
            o.pairs = std::atoi(argv[++i]);
        else if (arg == "--peer-runs" && has_value)
            o.peer_runs = std::atoi(argv[++i]);
        else if (arg == "--peer-mib" && has_value)
            o.peer_mib = std::atof(argv[++i]);
        else if (arg == "--annotate")
            o.annotate = true;
        else if (arg == "--beside" && has_value) {
            const std::string value = argv[++i];
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
                return false;
            o.beside.push_back({value.substr(0, equals), value.substr(equals + 1)});
        } else if (arg.rfind("--", 0) == 0)
            return false;
        else
            o.positional.push_back(arg);
    }
    return o.pairs >= 1 && o.peer_runs >= 0;
}

int times(const options& o) {
    if (o.positional.size() < 5) return 2;
    const std::string zirnhtml = o.positional[0], floor = o.positional[1],
                      io_floor = o.positional[2], dir = o.positional[3];
    const std::string page = dir + "/page.html", copy = dir + "/copy.html",
                      io_page = dir + "/io.html";
    std::vector<std::string> peers, notes;
    for (const char* peer : {"aha", "ansi2html"}) {
        if (o.peer_runs == 0 || o.peer_mib < 0) break;
        if (on_path(peer))
            peers.push_back(peer);
        else
            notes.push_back(std::string("- ") + peer + " is not installed: skipped\n");
    }

    std::string ratio_rows, time_rows, verdicts;
    bool failed = false, missed = false;
    for (std::size_t i = 4; i < o.positional.size(); ++i) {
        log_file log;
        if (!describe(o.positional[i], log)) return 1;
        const double log_mb = static_cast<double>(log.bytes) / 1e6;
        times_row ours{log.label(), "zirnhtml", log_mb, {}};
        times_row floors{log.label(), "page copy", log_mb, {}};
        times_row io_floors{log.label(), "read + write", log_mb, {}};
        floors.show_speed = false;
        io_floors.show_speed = false;
        std::vector<double> ratios, io_ratios;
        unsigned long long page_bytes = 0;
        for (int pair = 1; pair <= o.pairs; ++pair) {
            progress(log.label() + ": pair " + std::to_string(pair) + " of " +
                     std::to_string(o.pairs));
            // Neither program pays for freeing the pages of the previous run.
            unlink(page.c_str());
            ours.runs.push_back(spawn({zirnhtml, log.path, page}));
            page_bytes = file_size(page);
            unlink(copy.c_str());
            floors.runs.push_back(spawn({floor, page, copy}));
            unlink(io_page.c_str());
            io_floors.runs.push_back(
                spawn({io_floor, log.path, std::to_string(page_bytes), io_page}));
            for (const times_row* row : {&ours, &floors, &io_floors}) {
                if (row->runs.back().status == 0) continue;
                verdicts += "- " + log.label() + ": " + row->program + " exited with status " +
                            std::to_string(row->runs.back().status) + " in pair " +
                            std::to_string(pair) + ": FAILED\n";
                failed = true;
            }
            ratios.push_back(ours.runs.back().cpu() / std::max(floors.runs.back().cpu(), 1e-6));
            io_ratios.push_back(ours.runs.back().cpu() /
                                std::max(io_floors.runs.back().cpu(), 1e-6));
        }
        unlink(page.c_str());
        unlink(copy.c_str());
        unlink(io_page.c_str());

        std::vector<double> our_cpu, floor_cpu, io_floor_cpu;
        for (std::size_t p = 0; p < ratios.size(); ++p) {
            our_cpu.push_back(ours.runs[p].cpu());
            floor_cpu.push_back(floors.runs[p].cpu());
            io_floor_cpu.push_back(io_floors.runs[p].cpu());
        }
        const spread ratio = spread_of(ratios);
        ratio_rows +=
            "| " + log.label() + " | " + log.per_kib() + " | " + log.page_ratio(page_bytes) +
            " | " + fixed(static_cast<double>(page_bytes) / 1e6, 1) + " | " +
            with_spread(spread_of(our_cpu), 3) + " | " + with_spread(spread_of(floor_cpu), 3) +
            " | " + with_spread(ratio, 2) + " | " + with_spread(spread_of(io_floor_cpu), 3) +
            " | " + with_spread(spread_of(io_ratios), 2) + " |\n";
        const double target = ratio_target(log.kind);
        if (target > 0) {
            const bool met = ratio.median <= target;
            missed = missed || !met;
            verdicts += "- " + log.label() + ": CPU " + fixed(ratio.median, 2) +
                        " × the page copy, target at most " + fixed(target, 1) + ": " +
                        (met ? "met" : "MISSED") + "\n";
        }
        const double io_target = io_ratio_target(log.kind);
        if (io_target > 0) {
            const double io_median = spread_of(io_ratios).median;
            const bool met = io_median <= io_target;
            missed = missed || !met;
            verdicts += "- " + log.label() + ": CPU " + fixed(io_median, 2) +
                        " × read + write, target at most " + fixed(io_target, 2) + ": " +
                        (met ? "met" : "MISSED") + "\n";
        }
        time_rows += ours.print() + floors.print() + io_floors.print();

        if (log.mib() != o.peer_mib) continue;
        for (const std::string& peer : peers) {
            times_row row{log.label(), peer, log_mb, {}};
            for (int r = 1; r <= o.peer_runs; ++r) {
                progress(log.label() + ": " + peer + " run " + std::to_string(r) + " of " +
                         std::to_string(o.peer_runs));
                const std::string out = dir + "/" + peer + ".html";
                const std::string messages = dir + "/" + peer + ".txt";
                row.runs.push_back(spawn({peer}, {log.path, out, messages}));
                if (row.runs.back().status != 0 && r == o.peer_runs)
                    notes.push_back("- " + peer + " exited with status " +
                                    std::to_string(row.runs.back().status) + " on " + log.label() +
                                    ", saying: " + first_line(messages) + "\n");
                unlink(out.c_str());
                unlink(messages.c_str());
            }
            time_rows += row.print();
        }
    }
    progress("");

    std::printf("### CPU time against the page copy, %d pair%s per log\n\n", o.pairs,
                o.pairs == 1 ? "" : "s");
    std::printf(
        "CPU is user + sys; each pair runs zirnhtml, then copies the page it wrote in 1 MiB "
        "blocks; the ratio is taken per pair. Read + write: the log read in 64 KiB blocks and "
        "a page of the same size written in blocks of 1 MiB, each byte copied once in memory "
        "(the system calls and copies of any converter), run in the same pair. Median (min–max). "
        "Sequences per KiB: escape "
        "sequences of the log (ESC, one introducer byte, parameter bytes, a final byte) per "
        "1024 bytes; page/log: the page's size over the log's.\n\n");
    std::printf("| log | sequences per KiB | page/log | page MB | zirnhtml CPU s | page copy CPU s "
                "| ratio | read + write CPU s | ratio to read + write |\n");
    std::printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|\n%s\n%s\n", ratio_rows.c_str(),
                verdicts.c_str());
    std::printf("### Times, median (min–max) of the runs\n\n");
    std::printf("| log | program | runs | wall s | user s | sys s | log MB/s | peak RSS MiB | "
                "status |\n");
    std::printf("|---|---|--:|--:|--:|--:|--:|--:|---|\n%s", time_rows.c_str());
    for (const std::string& note : notes)
        std::printf("%s%s", note == notes.front() ? "\n" : "", note.c_str());
    std::printf("\n");
    return failed ? 1 : missed ? 3 : 0;
}

// Whether two files hold the same bytes.
bool same_bytes(const std::string& a, const std::string& b) {
    std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
    if (!in_a || !in_b) return false;
    std::vector<char> block_a(1 << 20), block_b(1 << 20);
    for (;;) {
        in_a.read(block_a.data(), static_cast<std::streamsize>(block_a.size()));
        in_b.read(block_b.data(), static_cast<std::streamsize>(block_b.size()));
        const std::streamsize got = in_a.gcount();
        if (got != in_b.gcount() ||
            !std::equal(block_a.begin(), block_a.begin() + got, block_b.begin()))
            return false;
        if (got == 0) return true;
    }
}

int portable(const options& o) {
    if (o.positional.size() < 4) return 2;
    const std::string zirnhtml = o.positional[0], portable_build = o.positional[1],
                      dir = o.positional[2];
    const std::string page = dir + "/page.html", portable_page = dir + "/portable.html";
    std::string rows, verdicts;
    bool failed = false, missed = false;
    for (std::size_t i = 3; i < o.positional.size(); ++i) {
        log_file log;
        if (!describe(o.positional[i], log)) return 1;
        std::vector<run_result> ours, theirs;
        std::vector<double> ratios;
        for (int pair = 1; pair <= o.pairs; ++pair) {
            progress(log.label() + ": portable pair " + std::to_string(pair) + " of " +
                     std::to_string(o.pairs));
            // The second run of a pair may gain or lose by the first (the
            // caches, the core's clock): each build runs second in every
            // other pair.
            unlink(page.c_str());
            unlink(portable_page.c_str());
            if (pair % 2) {
                ours.push_back(spawn({zirnhtml, log.path, page}));
                theirs.push_back(spawn({portable_build, log.path, portable_page}));
            } else {
                theirs.push_back(spawn({portable_build, log.path, portable_page}));
                ours.push_back(spawn({zirnhtml, log.path, page}));
            }
            std::string fault;
            if (ours.back().status != 0)
                fault =
                    "the default build exited with status " + std::to_string(ours.back().status);
            else if (theirs.back().status != 0)
                fault =
                    "the portable build exited with status " + std::to_string(theirs.back().status);
            else if (!same_bytes(page, portable_page))
                fault = "the two builds wrote different pages";
            if (!fault.empty()) {
                verdicts += "- " + log.label() + ": " + fault + " in pair " + std::to_string(pair) +
                            ": FAILED\n";
                failed = true;
            }
            ratios.push_back(theirs.back().cpu() / std::max(ours.back().cpu(), 1e-6));
        }
        unlink(page.c_str());
        unlink(portable_page.c_str());

        std::vector<double> our_user, our_sys, their_user, their_sys;
        for (std::size_t p = 0; p < ratios.size(); ++p) {
            our_user.push_back(ours[p].user);
            our_sys.push_back(ours[p].sys);
            their_user.push_back(theirs[p].user);
            their_sys.push_back(theirs[p].sys);
        }
        const spread ratio = spread_of(ratios);
        rows += "| " + log.label() + " | " + log.per_kib() + " | " +
                with_spread(spread_of(our_user), 3) + " | " + with_spread(spread_of(our_sys), 3) +
                " | " + with_spread(spread_of(their_user), 3) + " | " +
                with_spread(spread_of(their_sys), 3) + " | " + with_spread(ratio, 2) + " |\n";
        const double target = portable_target(log.kind);
        if (target > 0) {
            const bool met = ratio.median <= target;
            missed = missed || !met;
            verdicts += "- " + log.label() + ": the portable build's CPU " +
                        fixed(ratio.median, 2) + " × the default build's, target at most " +
                        fixed(target, 1) + ": " + (met ? "met" : "MISSED") + "\n";
        }
    }
    progress("");

    std::printf("### The portable build against the default one, %d pair%s per log\n\n", o.pairs,
                o.pairs == 1 ? "" : "s");
    std::printf("Portable: the same code built with `-DZIRNHTML_PORTABLE=ON`, the word-at-a-time "
                "search alone. Each pair runs both builds on the log, the default one first in "
                "odd pairs and the portable one first in even ones; both must write the same "
                "page. The ratio is the portable build's CPU (user + sys) over the default "
                "build's, taken per pair. Median (min–max).\n\n");
    std::printf("| log | sequences per KiB | default user s | default sys s | portable user s | "
                "portable sys s | ratio |\n");
    std::printf("|---|--:|--:|--:|--:|--:|--:|\n%s\n%s\n", rows.c_str(), verdicts.c_str());
    return failed ? 1 : missed ? 3 : 0;
}

// The "summary:" line of a cachegrind out file with --branch-sim=yes: the
// whole run's instructions, and its mispredicted conditional and indirect
// branches (the events Ir Bc Bcm Bi Bim).
bool read_summary(const std::string& path, unsigned long long& count,
                  unsigned long long& mispredicted) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("summary:", 0) == 0) {
            unsigned long long events[5] = {};
            const char* at = line.c_str() + 8;
            for (unsigned long long& event : events) {
                char* next = nullptr;
                event = std::strtoull(at, &next, 10);
                if (next == at) return false;
                at = next;
            }
            count = events[0];
            mispredicted = events[2] + events[4];
            return count > 0;
        }
    return false;
}

int instructions(const options& o) {
    if (o.positional.size() < 3) return 2;
    const std::string zirnhtml = o.positional[0], dir = o.positional[1];
    std::printf("### Instructions per log byte (cachegrind)\n\n");
    if (!on_path("valgrind")) {
        std::printf("valgrind is not installed: skipped\n\n");
        return 0;
    }
    std::string beside_note;
    for (const options::build& b : o.beside)
        beside_note += (beside_note.empty() ? " " : ", ") + b.label;
    if (!o.beside.empty())
        beside_note += ": other builds of the same code (named above), counted the same way; "
                       "×: the build's figure over the first's, each with its start-up (a run "
                       "on an empty log) taken off, so that the ratio is the conversion's.";
    std::printf("Instructions of the whole run, start-up included, counted by `valgrind "
                "--tool=cachegrind --cache-sim=no --branch-sim=yes`, and its mispredicted "
                "branches (conditional and indirect, as cachegrind's branch simulator counts "
                "them) per KiB of log.%s\n\n",
                beside_note.c_str());
    std::string rows, verdicts;
    std::vector<std::pair<std::string, std::string>> out_files;
    bool failed = false, missed = false;
    // One program's count on one log, its out file named by `tag`.
    const auto count_run = [&](const std::string& program, const std::string& tag,
                               const log_file& log, unsigned long long& count,
                               unsigned long long& mispredicted, unsigned long long& page_bytes) {
        progress(log.label() + ": cachegrind");
        const std::string out = dir + "/cachegrind." + tag + log.kind + ".out";
        const std::string messages = dir + "/cachegrind." + tag + log.kind + ".txt";
        const std::string page = dir + "/page.html";
        const run_result run =
            spawn({"valgrind", "--tool=cachegrind", "--cache-sim=no", "--branch-sim=yes",
                   "--cachegrind-out-file=" + out, program, log.path, page},
                  {"", "", messages});
        page_bytes = file_size(page);
        unlink(page.c_str());
        if (run.status != 0 || !read_summary(out, count, mispredicted)) {
            verdicts += "- " + log.label() + ": valgrind on " + program + " exited with status " +
                        std::to_string(run.status) + " or wrote no count: FAILED\n";
            failed = true;
            return false;
        }
        if (tag.empty()) out_files.emplace_back(log.label(), out);
        return true;
    };
    // Each build's start-up, counted on an empty log.
    std::vector<unsigned long long> startup(o.beside.size() + 1, 0);
    if (!o.beside.empty()) {
        log_file empty;
        empty.path = dir + "/empty.log";
        empty.kind = "empty";
        if (FILE* f = std::fopen(empty.path.c_str(), "w")) std::fclose(f);
        unsigned long long ignored = 0, ignored_too = 0;
        count_run(zirnhtml, "startup.", empty, startup[0], ignored_too, ignored);
        for (std::size_t b = 0; b < o.beside.size(); ++b)
            count_run(o.beside[b].program, "startup" + std::to_string(b + 1) + ".", empty,
                      startup[b + 1], ignored_too, ignored);
        unlink(empty.path.c_str());
    }
    for (std::size_t i = 2; i < o.positional.size(); ++i) {
        log_file log;
        if (!describe(o.positional[i], log)) return 1;
        unsigned long long count = 0, mispredicted = 0, page_bytes = 0;
        if (!count_run(zirnhtml, "", log, count, mispredicted, page_bytes)) continue;
        const double per_byte = static_cast<double>(count) / static_cast<double>(log.bytes);
        const double mispredicted_per_kib =
            static_cast<double>(mispredicted) * 1024 / static_cast<double>(log.bytes);
        rows += "| " + log.label() + " | " + log.per_kib() + " | " + log.page_ratio(page_bytes) +
                " | " + std::to_string(count) + " | " + fixed(per_byte, 2) + " | " +
                fixed(mispredicted_per_kib, 1) + " |";
        for (std::size_t b = 0; b < o.beside.size(); ++b) {
            const options::build& build = o.beside[b];
            unsigned long long beside_count = 0, beside_mispredicted = 0, beside_page_bytes = 0;
            if (count_run(build.program, "beside" + std::to_string(b + 1) + ".", log, beside_count,
                          beside_mispredicted, beside_page_bytes)) {
                const double beside_per_byte =
                    static_cast<double>(beside_count) / static_cast<double>(log.bytes);
                const double ratio = static_cast<double>(beside_count - startup[b + 1]) /
                                     static_cast<double>(count - startup[0]);
                rows += " " + fixed(beside_per_byte, 2) + " | " + fixed(ratio, 2) + " |";
                // clang must do as well as the default compiler, near enough.
                if (build.label.compare(0, 5, "clang") == 0) {
                    const bool met = ratio <= 1.1;
                    missed = missed || !met;
                    verdicts += "- " + log.label() + ": " + build.label + " " + fixed(ratio, 2) +
                                " × the default build's instructions, target at most 1.1: " +
                                (met ? "met" : "MISSED") + "\n";
                }
            } else {
                rows += " FAILED | |";
            }
            if (beside_page_bytes != page_bytes) {
                verdicts += "- " + log.label() + ": the " + build.label +
                            " build's page is not the size of the other's: FAILED\n";
                failed = true;
            }
        }
        rows += "\n";
        const double target = instruction_target(log.kind);
        if (target > 0) {
            const bool met = per_byte <= target;
            missed = missed || !met;
            verdicts += "- " + log.label() + ": " + fixed(per_byte, 2) +
                        " instructions per log byte, target at most " + fixed(target, 2) + ": " +
                        (met ? "met" : "MISSED") + "\n";
        }
        const double mispredict_limit = mispredict_target(log.kind);
        if (mispredict_limit > 0) {
            const bool met = mispredicted_per_kib <= mispredict_limit;
            missed = missed || !met;
            verdicts += "- " + log.label() + ": " + fixed(mispredicted_per_kib, 1) +
                        " mispredicted branches per KiB, target at most " +
                        fixed(mispredict_limit, 0) + ": " + (met ? "met" : "MISSED") + "\n";
        }
    }
    progress("");
    std::string header = "| log | sequences per KiB | page/log | instructions | per log byte | "
                         "mispredicted per KiB |";
    std::string rule = "|---|--:|--:|--:|--:|--:|";
    for (const options::build& b : o.beside) {
        header += " " + b.label + " per log byte | " + b.label + " × |";
        rule += "--:|--:|";
    }
    std::printf("%s\n%s\n%s\n%s\n", header.c_str(), rule.c_str(), rows.c_str(), verdicts.c_str());
    for (const auto& file : out_files) {
        if (!o.annotate) break;
        std::printf("#### cachegrind by function: %s\n\n```\n", file.first.c_str());
        spawn({"cg_annotate", "--auto=no", file.second});
        std::printf("```\n\n");
    }
    return failed ? 1 : missed ? 3 : 0;
}

} // namespace

int main(int argc, char** argv) {
    options o;
    const std::string mode = argc > 1 ? argv[1] : "";
    int status = 2;
    if (parse(argc, argv, o)) {
        if (mode == "times") status = times(o);
        if (mode == "portable") status = portable(o);
        if (mode == "instructions") status = instructions(o);
    }
    if (status == 2)
        std::fprintf(stderr, "usage: bench_table times [--pairs N] [--peer-runs N] [--peer-mib "
                             "MIB] ZIRNHTML COPY_FLOOR IO_FLOOR DIR LOG...\n"
                             "       bench_table portable [--pairs N] ZIRNHTML PORTABLE DIR "
                             "LOG...\n"
                             "       bench_table instructions [--annotate] [--beside "
                             "LABEL=ZIRNHTML2]... ZIRNHTML DIR LOG...\n");
    return status;
}

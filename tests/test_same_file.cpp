// The log given as its own page through names that no comparison of names
// sees through: a FIFO, a pipe or a terminal named twice, standard input,
// and on Windows other drive letters, \\?\ and \\.\ prefixes, a rooted
// name on another current drive, hard links with program extensions, made
// by mklink or reaching the file from another drive. Every run must be
// refused at once, with the log's bytes unchanged. Standard output that is
// the log itself gets no message: they go to standard error.
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using zirnhtml_test::program_run;

namespace {

std::string refused(const std::string& page) {
    return zirnhtml_test::file_message(page, "opened") + zirnhtml_test::usage_text();
}

// A log worth keeping: colours, markup characters and CR LF lines.
std::string precious_log() {
    return zirnhtml_test::coloured_lines(7500, " <keep> & me");
}

#ifndef _WIN32

using zirnhtml_test::run_setup;

// Refused runs end at once; a run that reads its own page would wait for
// its own end and is killed after this long.
constexpr int seconds_to_refuse = 5;

TEST(SameFile, FifoGivenTwiceIsRefused) {
    const std::string dir = zirnhtml_test::scratch_dir("fifo-twice");
    const std::string fifo = dir + "/ff";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer says one line and hangs up, as `echo hi > ff` does.
    const pid_t writer = zirnhtml_test::start_helper([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return 2;
        const bool said = write(fd, "hi\n", 3) == 3;
        close(fd);
        return said ? 0 : 1;
    });
    run_setup setup;
    setup.seconds = seconds_to_refuse;
    const program_run run = zirnhtml_test::run_zirnhtml_with({fifo, fifo}, setup);
    EXPECT_FALSE(run.timed_out) << "waited for its own end";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, refused(fifo));
    // The writer's line may meet a reader that has already gone.
    zirnhtml_test::finish_helper(writer, 5);
}

TEST(SameFile, StandardInputGivenTwiceIsRefused) {
    const std::string dir = zirnhtml_test::scratch_dir("stdin-twice");
    const std::string log = dir + "/a.log";
    const std::string log_bytes = precious_log();
    zirnhtml_test::write_file(log, log_bytes);

    enum class input { pipe_writer_gone, pipe_writer_open, log_file };
    struct same_input {
        const char* what;
        input kind;
        std::vector<std::string> args;
    };
    const same_input cases[] = {
        {"a pipe whose writer has finished", input::pipe_writer_gone, {"/dev/stdin", "/dev/stdin"}},
        {"a pipe whose writer is still there",
         input::pipe_writer_open,
         {"/dev/stdin", "/dev/stdin"}},
        {"the log file, named twice as /dev/stdin", input::log_file, {"/dev/stdin", "/dev/stdin"}},
        {"the log file, page /dev/stdin", input::log_file, {log, "/dev/stdin"}},
        {"the log file, log /dev/stdin", input::log_file, {"/dev/stdin", log}},
    };
    for (const same_input& c : cases) {
        int standard_input = -1;
        int writer = -1;
        if (c.kind == input::log_file) {
            standard_input = open(log.c_str(), O_RDONLY);
        } else {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            standard_input = ends[0];
            writer = ends[1];
            ASSERT_EQ(write(writer, "hi\n", 3), 3);
            if (c.kind == input::pipe_writer_gone) {
                close(writer);
                writer = -1;
            }
        }
        ASSERT_GE(standard_input, 0) << c.what;
        run_setup setup;
        setup.input = standard_input;
        setup.seconds = seconds_to_refuse;
        const program_run run = zirnhtml_test::run_zirnhtml_with(c.args, setup);
        close(standard_input);
        if (writer >= 0) close(writer);
        EXPECT_FALSE(run.timed_out) << c.what << ": waited for its own end";
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.output, refused(c.args[1])) << c.what;
        EXPECT_EQ(zirnhtml_test::read_file(log), log_bytes) << "log changed with " << c.what;
    }
}

TEST(SameFile, TerminalGivenTwiceIsRefused) {
    zirnhtml_test::pseudo_terminal terminal;
    std::string why;
    if (!zirnhtml_test::open_pseudo_terminal(&terminal, &why)) GTEST_SKIP() << why;
    // Each pair names the program's controlling terminal twice.
    const std::vector<std::vector<std::string>> pairs = {
        {"/dev/tty", "/dev/tty"},
        {terminal.slave_name, terminal.slave_name},
        {"/dev/stdin", "/dev/stdin"},
        {"/dev/stdin", terminal.slave_name},
    };
    for (const std::vector<std::string>& pair : pairs) {
        run_setup setup;
        setup.input = terminal.slave;
        setup.terminal_session = true;
        setup.seconds = seconds_to_refuse;
        const program_run run = zirnhtml_test::run_zirnhtml_with(pair, setup);
        EXPECT_FALSE(run.timed_out) << pair[0] << " " << pair[1] << ": read the terminal";
        EXPECT_EQ(run.status, 1) << pair[0] << " " << pair[1];
        EXPECT_EQ(run.output, refused(pair[1])) << pair[0] << " " << pair[1];
    }
}

// Output of a shell command, or "" when it fails.
std::string command_output(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    if (pclose(pipe) != 0) return "";
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// The log's own blocks reached as a device: a loop device over the log
// file, a second loop device over it, and a second device node of the
// loop device. Writing any of them as the page would overwrite the log.
TEST(SameFile, LogReachedAsADeviceIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "loop devices and device nodes need root";
    const std::string dir = zirnhtml_test::scratch_dir("devices");
    const std::string log = dir + "/k.log";
    std::string log_bytes = precious_log();
    log_bytes.resize((log_bytes.size() + 511) / 512 * 512, '\n'); // whole sectors
    zirnhtml_test::write_file(log, log_bytes);
    const std::string loop = command_output("losetup -f --show " + log + " 2>/dev/null");
    if (loop.empty()) GTEST_SKIP() << "losetup could not attach a loop device to " << log;
    const std::string second_loop = command_output("losetup -f --show " + log + " 2>/dev/null");
    struct stat device {};
    const std::string alias = dir + "/alias";
    const bool have_alias = stat(loop.c_str(), &device) == 0 &&
                            mknod(alias.c_str(), S_IFBLK | 0600, device.st_rdev) == 0;
    std::vector<std::pair<std::string, std::string>> pairs = {{log, loop}, {loop, log}};
    if (have_alias) {
        pairs.emplace_back(loop, alias);
        pairs.emplace_back(alias, loop);
        pairs.emplace_back(log, alias);
    }
    if (!second_loop.empty()) pairs.emplace_back(loop, second_loop);
    for (const auto& [log_name, page_name] : pairs) {
        run_setup setup;
        setup.seconds = seconds_to_refuse;
        const program_run run = zirnhtml_test::run_zirnhtml_with({log_name, page_name}, setup);
        EXPECT_EQ(run.status, 1) << log_name << " " << page_name;
        EXPECT_EQ(run.output, refused(page_name)) << log_name << " " << page_name;
        EXPECT_TRUE(zirnhtml_test::read_file(log) == log_bytes)
            << "log changed by " << log_name << " " << page_name;
    }
    command_output("losetup -d " + loop);
    if (!second_loop.empty()) command_output("losetup -d " + second_loop);
    if (!have_alias) GTEST_SKIP() << "no second device node could be made (mknod refused)";
}

// A command's status, its output thrown away.
bool command_works(const std::string& command) {
    return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// A loop device over `file` (with losetup's `options`) for one test,
// detached when it ends, passing or failing; `name` is "" when none could
// be attached.
struct attached_loop {
    attached_loop(const std::string& options, const std::string& file)
        : name(command_output("losetup -f --show " + options + " " + file + " 2>/dev/null")) {}
    // At the device `device`, which losetup makes when it does not exist.
    attached_loop(const std::string& device, const std::string& file, bool)
        : name(command_works("losetup " + device + " " + file) ? device : "") {}
    ~attached_loop() {
        if (!name.empty()) command_works("losetup -d " + name);
    }
    attached_loop(const attached_loop&) = delete;
    attached_loop& operator=(const attached_loop&) = delete;
    const std::string name;
};

// A mount made by `command` at `point`, unmounted when the test ends.
struct mounted {
    mounted(const std::string& command, const std::string& at) : point(at) {
        fs::create_directories(point);
        made = command_works(command);
    }
    ~mounted() {
        if (made) command_works("umount " + point) || command_works("umount -l " + point);
    }
    mounted(const mounted&) = delete;
    mounted& operator=(const mounted&) = delete;
    const std::string point;
    bool made = false;
};

// One run of a table: the two names, and whether the pair must be refused
// (else the page is written, status 0).
struct pair_case {
    std::string what;
    std::string log;
    std::string page;
    bool refused;
    // Standard input: "" for /dev/null, "-" for closed, else a file read.
    std::string input = "";
};

// Runs each case; a refused one leaves the message and every byte of
// `kept` as they were, a written one reports success with no message.
void expect_pairs(const std::vector<pair_case>& cases, const std::string& kept) {
    for (const pair_case& c : cases) {
        const std::string before = zirnhtml_test::read_file(kept);
        run_setup setup;
        setup.seconds = seconds_to_refuse;
        if (c.input == "-") {
            setup.input = zirnhtml_test::closed_stream;
        } else if (!c.input.empty()) {
            setup.input = open(c.input.c_str(), O_RDONLY);
            EXPECT_GE(setup.input, 0) << c.input;
        }
        const program_run run = zirnhtml_test::run_zirnhtml_with({c.log, c.page}, setup);
        if (setup.input >= 0) close(setup.input);
        EXPECT_FALSE(run.timed_out) << c.what;
        EXPECT_EQ(run.status, c.refused ? 1 : 0) << c.what;
        EXPECT_EQ(run.output, c.refused ? refused(c.page) : "") << c.what;
        if (c.refused) {
            // Not EXPECT_EQ: a changed file would fill the report.
            EXPECT_TRUE(zirnhtml_test::read_file(kept) == before) << kept << " changed: " << c.what;
        }
    }
}

// The page that the log gives, made in a file of its own.
std::string page_of(const std::string& log, const std::string& dir) {
    const std::string page = dir + "/expected.html";
    const program_run run = zirnhtml_test::run_zirnhtml({log, page});
    EXPECT_EQ(run.status, 0) << log;
    return zirnhtml_test::read_file(page);
}

// Loop devices followed to the log at any depth: a loop over a loop, over
// a second node of a loop device, at an offset, at a minor number above
// 255 (which the loop driver reports in its own encoding); and loop devices
// over another file, which are written.
TEST(SameFile, LoopChainsAreFollowedToTheLog) {
    if (geteuid() != 0) GTEST_SKIP() << "loop devices and device nodes need root";
    const std::string dir = zirnhtml_test::scratch_dir("loop-chains");
    const std::string log = dir + "/k.log";
    const std::string other = dir + "/other.img";
    std::string log_bytes = precious_log();
    // Whole sectors, past the offset; spaces, so that the page stays small.
    log_bytes.resize((log_bytes.size() + 4095) / 4096 * 4096 * 2, ' ');
    zirnhtml_test::write_file(log, log_bytes);
    zirnhtml_test::write_file(other, std::string(log_bytes.size() * 4, '-'));
    const std::string expected = page_of(log, dir);

    const attached_loop over_log("", log);
    if (over_log.name.empty()) GTEST_SKIP() << "losetup could not attach a loop device to " << log;
    const attached_loop over_loop("", over_log.name);
    struct stat device {};
    const std::string node = dir + "/second-node";
    ASSERT_EQ(stat(over_log.name.c_str(), &device), 0);
    ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0600, device.st_rdev), 0) << node;
    const attached_loop over_node("", node);
    const attached_loop at_offset("-o 4096", log);
    std::string high_device;
    for (int minor = 300; minor < 340 && high_device.empty(); ++minor) {
        const std::string name = "/dev/loop" + std::to_string(minor);
        if (!fs::exists(name) || !command_works("losetup " + name)) high_device = name;
    }
    const attached_loop high(high_device, log, true);
    const attached_loop over_high("", high.name);
    const attached_loop over_other("", other);
    // A loop device keeps its file when the file's name is removed.
    const std::string doomed = dir + "/doomed.img";
    zirnhtml_test::write_file(doomed, std::string(log_bytes.size() * 4, '-'));
    const attached_loop over_doomed("", doomed);
    fs::remove(doomed);
    for (const attached_loop* loop :
         {&over_loop, &over_node, &at_offset, &high, &over_high, &over_other, &over_doomed})
        ASSERT_FALSE(loop->name.empty()) << "losetup could not attach every loop device";

    expect_pairs(
        {
            {"a loop over a loop over the log", log, over_loop.name, true},
            {"the log read through a loop over a loop", over_loop.name, log, true},
            {"a loop over a second node of the log's loop device", log, over_node.name, true},
            {"a loop over the log at an offset", log, at_offset.name, true},
            {"the log read through a loop at an offset", at_offset.name, log, true},
            {"a loop over the log at a minor above 255", log, high.name, true},
            {"a loop over that loop", log, over_high.name, true},
            {"two chains that meet in the log", over_high.name, over_log.name, true},
            {"a loop at an offset and a loop over a loop", at_offset.name, over_loop.name, true},
            {"the log read through a loop, a loop over another file", over_log.name,
             over_other.name, false},
            {"a loop over another file", log, over_other.name, false},
            {"a loop over another file whose name is gone", log, over_doomed.name, false},
            // The log as standard input, or on descriptor 0 once that is closed.
            {"standard input a loop over a loop over the log", "/dev/stdin", log, true,
             over_loop.name},
            {"a loop over a file whose name is gone as the log, standard input closed",
             over_doomed.name, dir + "/p.html", false, "-"},
        },
        log);
    // The page went through the loop device into the other file.
    EXPECT_TRUE(zirnhtml_test::read_file(other).compare(0, expected.size(), expected) == 0);
}

// A disk image with two partitions (2 MiB at 1 MiB, 64 KiB at 3 MiB)
// attached as a loop device, ext2 on the first, mounted, with the log and an
// older page on it; all of it undone when the test ends, passing or
// failing. `why` says what was missing when it could not be made.
constexpr std::size_t mib = 1024 * 1024;
struct disk_holding_the_log {
    explicit disk_holding_the_log(const std::string& name)
        : dir(zirnhtml_test::scratch_dir(name)), image(dir + "/disk.img") {
        if (geteuid() != 0) {
            why = "loop devices and mounts need root";
            return;
        }
        for (const char* tool : {"sfdisk --version", "mkfs.ext2 -V", "partx --version"})
            if (!command_works(tool)) {
                why = std::string("no ") + tool + " (fdisk, e2fsprogs, util-linux)";
                return;
            }
        zirnhtml_test::write_file(image, std::string(8 * mib, '\0'));
        if (!command_works("printf 'label: dos\\nstart=2048,size=4096\\nstart=6144,size=128\\n'"
                           " | sfdisk -q " +
                           image)) {
            why = "sfdisk wrote no partition table on " + image;
            return;
        }
        disk = std::make_unique<attached_loop>("-P", image);
        if (disk->name.empty()) {
            why = "losetup could not attach a loop device to " + image;
            return;
        }
        first = disk->name + "p1";
        second = disk->name + "p2";
        // A kernel that does not read the table itself is told the partitions.
        if (!fs::exists(first)) command_works("partx -a " + disk->name);
        if (!fs::exists(first) || !fs::exists(second)) {
            why = "no partitions of " + disk->name + " appeared";
            return;
        }
        if (!command_works("mkfs.ext2 -q " + first)) {
            why = "mkfs.ext2 failed on " + first;
            return;
        }
        mount = std::make_unique<mounted>("mount -o noatime " + first + " " + dir + "/mnt",
                                          dir + "/mnt");
        if (!mount->made) {
            why = "could not mount " + first;
            return;
        }
        log = mount->point + "/k.log";
        page = mount->point + "/p.html";
        zirnhtml_test::write_file(log, precious_log());
        zirnhtml_test::write_file(page, "an older page");
        command_works("sync");
    }
    // The bytes of the log's partition in the image.
    std::string first_partition() const {
        return zirnhtml_test::read_file(image).substr(mib, 2 * mib);
    }

    const std::string dir;
    const std::string image;
    std::string why;
    std::unique_ptr<attached_loop> disk; // before `mount`: detached after it is unmounted
    std::unique_ptr<mounted> mount;
    std::string first;
    std::string second;
    std::string log;
    std::string page;
};

// A block device that holds the log's file system, directly or through a
// partition, is refused as the page before a byte is written, and so is a
// file on it when the device is the log; the image that holds them all is
// one of them too. The other partition of the disk, and a loop device over
// another file on the log's file system, are not.
TEST(SameFile, DeviceHoldingTheLogsFileSystemIsRefused) {
    const disk_holding_the_log disk("holding");
    if (!disk.why.empty()) GTEST_SKIP() << disk.why;
    const std::string beside = disk.mount->point + "/beside.img";
    zirnhtml_test::write_file(beside, std::string(mib, '-'));
    const attached_loop over_beside("", beside);
    ASSERT_FALSE(over_beside.name.empty());
    const std::string null_node = disk.mount->point + "/null";
    struct stat null_device {};
    ASSERT_EQ(stat("/dev/null", &null_device), 0);
    ASSERT_EQ(mknod(null_node.c_str(), S_IFCHR | 0666, null_device.st_rdev), 0);
    command_works("sync");

    // No refused run changes a byte of the image.
    const std::string& log = disk.log;
    const std::string& page = disk.page;
    expect_pairs(
        {
            {"the disk holding the log's partition", log, disk.disk->name, true},
            {"the partition holding the log", log, disk.first, true},
            {"the image holding the disk", log, disk.image, true},
            {"a file on the partition, the disk as the log", disk.disk->name, page, true},
            {"a file on the partition, the partition as the log", disk.first, page, true},
            {"a file on the partition, the image as the log", disk.image, page, true},
        },
        disk.image);
    const std::string first_partition = disk.first_partition();
    expect_pairs(
        {
            {"the disk's other partition", log, disk.second, false},
            {"a loop over another file on the log's file system", log, over_beside.name, false},
            {"the other partition as the log, a file on the first", disk.second, page, false},
            // A device node keeps no bytes on the file system it lies on.
            {"the partition as the log, a null device node on it", disk.first, null_node, false},
        },
        log);
    EXPECT_TRUE(disk.first_partition() == first_partition) << "the log's partition changed";
}

// A device-mapper device over the log's partition, as the page.
TEST(SameFile, DeviceMapperOverTheLogsFileSystemIsRefused) {
    const disk_holding_the_log disk("holding-dm");
    if (!disk.why.empty()) GTEST_SKIP() << disk.why;
    // Removed when the test ends, however it ends.
    struct mapped_device {
        explicit mapped_device(const std::string& under)
            : name("zirnhtml-test-" + std::to_string(getpid())),
              made(command_works("dmsetup create " + name + " --table '0 4096 linear " + under +
                                 " 0'")) {}
        ~mapped_device() {
            if (made) command_works("dmsetup remove " + name);
        }
        mapped_device(const mapped_device&) = delete;
        mapped_device& operator=(const mapped_device&) = delete;
        const std::string name;
        const bool made;
    };
    const mapped_device mapped(disk.first);
    if (!mapped.made)
        GTEST_SKIP() << "device-mapper unavailable: dmsetup create failed (no dm-mod in this "
                        "kernel, or no dmsetup)";
    expect_pairs(
        {
            {"device-mapper over the log's partition", disk.log, "/dev/mapper/" + mapped.name,
             true},
            {"a file on the partition, device-mapper over it as the log",
             "/dev/mapper/" + mapped.name, disk.page, true},
        },
        disk.image);
}

// Where device and inode numbers cannot be trusted, the bytes tell: a FUSE
// mirror (bindfs) of the log's folder, either way round or two mirrors, and
// overlayfs's merged file against its upper or lower file, are refused; a
// page that holds other bytes, or that this run creates, is written.
TEST(SameFile, MirrorsThatHideTheInodeAreSeenByTheBytes) {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    const std::string dir = zirnhtml_test::scratch_dir("mirrors");
    const std::string source = dir + "/source";
    fs::create_directories(source);
    // Several of the guard's read blocks long.
    const std::string log_bytes = zirnhtml_test::coloured_lines(40000, " <keep> & me");
    std::string last_byte_differs = log_bytes;
    last_byte_differs.back() = '!';
    zirnhtml_test::write_file(source + "/k.log", log_bytes);
    zirnhtml_test::write_file(source + "/prefix.html", log_bytes.substr(0, 20000));
    zirnhtml_test::write_file(source + "/first.html", log_bytes.substr(0, 1));
    zirnhtml_test::write_file(source + "/blank.html", "");
    zirnhtml_test::write_file(source + "/late.html", last_byte_differs);
    zirnhtml_test::write_file(source + "/empty.log", "");
    zirnhtml_test::write_file(source + "/full.html", "an older page");

    std::string skipped;
    {
        const mounted one("bindfs " + source + " " + dir + "/one", dir + "/one");
        const mounted two("bindfs " + source + " " + dir + "/two", dir + "/two");
        if (one.made && two.made) {
            const std::string& m = one.point;
            expect_pairs(
                {
                    {"bindfs: the log, its mirror as the page", source + "/k.log", m + "/k.log",
                     true},
                    {"bindfs: the mirror, the log as the page", m + "/k.log", source + "/k.log",
                     true},
                    {"bindfs: two mirrors", m + "/k.log", two.point + "/k.log", true},
                    {"bindfs: the log on descriptor 0, standard input closed", m + "/k.log",
                     source + "/k.log", true, "-"},
                    {"bindfs: a page holding the log's start", m + "/k.log", m + "/prefix.html",
                     true},
                    {"bindfs: a page holding the log's first byte", m + "/k.log", m + "/first.html",
                     true},
                    {"bindfs: a page whose last byte differs", m + "/k.log", m + "/late.html",
                     false},
                    {"bindfs: an empty page", m + "/k.log", m + "/blank.html", false},
                    {"bindfs: an empty log, a page holding bytes", m + "/empty.log",
                     m + "/full.html", false},
                    {"bindfs: an empty log, a new page", m + "/empty.log", m + "/new.html", false},
                    {"bindfs: an empty log, /dev/null as the page", m + "/empty.log", "/dev/null",
                     false},
                    {"bindfs: an empty log as its own page, which loses nothing", m + "/empty.log",
                     source + "/empty.log", false},
                },
                source + "/k.log");
            EXPECT_EQ(zirnhtml_test::read_file(source + "/new.html"),
                      zirnhtml_test::page_with_body(""));
            // A pipe as the page has no bytes to compare and is written.
            const program_run piped = zirnhtml_test::run_zirnhtml({m + "/k.log", "/dev/stdout"});
            EXPECT_EQ(piped.status, 0);
            EXPECT_TRUE(piped.output == page_of(source + "/k.log", dir))
                << "the page on standard output";
            // Standard output and error on the mirror, empty, against a log
            // that cannot be read: an empty file holds nothing of the log,
            // and the message lands on standard error.
            run_setup setup;
            setup.output = open((m + "/out.html").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            setup.error = open((m + "/errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(setup.output, 0);
            ASSERT_GE(setup.error, 0);
            const program_run unread =
                zirnhtml_test::run_zirnhtml_with({"/proc/self/mem", "/dev/stdout"}, setup);
            close(setup.output);
            close(setup.error);
            EXPECT_EQ(unread.status, 1);
            EXPECT_EQ(zirnhtml_test::read_file(source + "/errors.txt"),
                      zirnhtml_test::file_message("/proc/self/mem", "read"));
            // Standard output holding bytes, against a log that cannot be
            // read: it may be the log, so it gets no message.
            zirnhtml_test::write_file(source + "/out.txt", "earlier output\n");
            setup.output = open((m + "/out.txt").c_str(), O_WRONLY | O_APPEND);
            setup.error = open((m + "/errors.txt").c_str(), O_WRONLY | O_TRUNC);
            ASSERT_GE(setup.output, 0);
            ASSERT_GE(setup.error, 0);
            const program_run held =
                zirnhtml_test::run_zirnhtml_with({"/proc/self/mem", m + "/held.html"}, setup);
            close(setup.output);
            close(setup.error);
            EXPECT_EQ(held.status, 1);
            EXPECT_EQ(zirnhtml_test::read_file(source + "/out.txt"), "earlier output\n");
            EXPECT_EQ(zirnhtml_test::read_file(source + "/errors.txt"),
                      zirnhtml_test::file_message("/proc/self/mem", "read"));
            // The log on descriptor 0 (standard input closed), a page that
            // cannot be opened, and standard output appending to the log
            // through the mirror or to another file.
            struct message_case {
                const char* what;
                std::string output; // under the mirror
                bool gets_message;
            };
            const message_case messages[] = {
                {"standard output the log through the mirror", "k.log", false},
                {"standard output another file", "out.txt", true},
            };
            for (const message_case& c : messages) {
                const std::string before = zirnhtml_test::read_file(source + "/" + c.output);
                run_setup closed;
                closed.input = zirnhtml_test::closed_stream;
                closed.output = open((m + "/" + c.output).c_str(), O_WRONLY | O_APPEND);
                closed.error = open((m + "/errors.txt").c_str(), O_WRONLY | O_TRUNC);
                ASSERT_GE(closed.output, 0) << c.what;
                ASSERT_GE(closed.error, 0) << c.what;
                const program_run run =
                    zirnhtml_test::run_zirnhtml_with({source + "/k.log", dir}, closed);
                close(closed.output);
                close(closed.error);
                EXPECT_EQ(run.status, 1) << c.what;
                const std::string message = refused(dir);
                EXPECT_TRUE(zirnhtml_test::read_file(source + "/" + c.output) ==
                            before + (c.gets_message ? message : ""))
                    << c.what;
                EXPECT_EQ(zirnhtml_test::read_file(source + "/errors.txt"),
                          c.gets_message ? "" : message)
                    << c.what;
            }
        } else {
            skipped = "no bindfs mirror could be mounted (bindfs, fuse3 and /dev/fuse needed); ";
        }
    }
    const std::string lower = dir + "/lower";
    const std::string upper = dir + "/upper";
    fs::create_directories(lower);
    fs::create_directories(upper);
    fs::create_directories(dir + "/work");
    zirnhtml_test::write_file(lower + "/low.log", log_bytes);
    const mounted overlay("mount -t overlay overlay -o lowerdir=" + lower + ",upperdir=" + upper +
                              ",workdir=" + dir + "/work " + dir + "/merged",
                          dir + "/merged");
    if (overlay.made) {
        const std::string& m = overlay.point;
        zirnhtml_test::write_file(m + "/k.log", log_bytes);
        expect_pairs(
            {
                {"overlay: the merged file, the upper one as the page", m + "/k.log",
                 upper + "/k.log", true},
                {"overlay: the upper file, the merged one as the page", upper + "/k.log",
                 m + "/k.log", true},
                {"overlay: the merged file, the lower one as the page", m + "/low.log",
                 lower + "/low.log", true},
                {"overlay: a new page", m + "/k.log", m + "/new.html", false},
            },
            upper + "/k.log");
        EXPECT_TRUE(zirnhtml_test::read_file(lower + "/low.log") == log_bytes);
    } else {
        skipped += "no overlay could be mounted";
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Distinct files that the guard must let through, on the program itself.
TEST(SameFile, DistinctFilesAreWritten) {
    const std::string dir = zirnhtml_test::scratch_dir("distinct");
    const std::string log = dir + "/k.log";
    zirnhtml_test::write_file(log, "x");
    // Where inode numbers are trusted, a copy of the log is another file.
    zirnhtml_test::write_file(dir + "/copy.html", "x");
    struct distinct_case {
        const char* what;
        std::vector<std::string> args;
        bool input_closed;
        mode_t umask_then;
        std::string page; // a new file whose bytes and mode are checked, or ""
        std::string expected_body;
    };
    const distinct_case cases[] = {
        {"/dev/null read, /dev/zero written", {"/dev/null", "/dev/zero"}, false, 022, "", ""},
        {"a 1-byte log, standard input closed",
         {log, dir + "/closed.html"},
         true,
         022,
         dir + "/closed.html",
         "x<br>"},
        {"a new page under umask 0",
         {log, dir + "/open.html"},
         false,
         0,
         dir + "/open.html",
         "x<br>"},
        {"a new page under umask 027",
         {log, dir + "/group.html"},
         false,
         027,
         dir + "/group.html",
         "x<br>"},
        {"a copy of the log as the page", {log, dir + "/copy.html"}, false, 022, "", ""},
    };
    // A scratch folder on overlayfs (a container's) or FUSE trusts no inode.
    struct statfs system {};
    ASSERT_EQ(statfs(dir.c_str(), &system), 0);
    const bool inodes_trusted =
        system.f_type != OVERLAYFS_SUPER_MAGIC && system.f_type != FUSE_SUPER_MAGIC;
    for (const distinct_case& c : cases) {
        if (!inodes_trusted && c.args[1] == dir + "/copy.html") continue;
        run_setup setup;
        if (c.input_closed) setup.input = zirnhtml_test::closed_stream;
        const mode_t previous = umask(c.umask_then);
        const program_run run = zirnhtml_test::run_zirnhtml_with(c.args, setup);
        umask(previous);
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.output, "") << c.what;
        if (c.page.empty()) continue;
        EXPECT_EQ(zirnhtml_test::read_file(c.page), zirnhtml_test::page_with_body(c.expected_body))
            << c.what;
        struct stat status {};
        ASSERT_EQ(stat(c.page.c_str(), &status), 0) << c.what;
        EXPECT_EQ(status.st_mode & 07777, 0666 & ~c.umask_then) << c.what;
    }
}

// The standard streams opened on the log or the page, as `1<>k.log`,
// `>> k.log 2>&1`, `>&- 2>>k.log` or `> p.html` leave them. A message and
// the usage text go to standard output, else to standard error, whichever
// is open and neither file; when there is none, nothing is printed and the
// status alone tells. The log keeps every byte in every case.
TEST(SameFile, MessagesLandInNeitherFile) {
    const std::string dir = zirnhtml_test::scratch_dir("streams");
    const std::string log = dir + "/k.log";
    const std::string page = dir + "/p.html";
    const std::string other = dir + "/other.txt";
    const std::string errors = dir + "/errors.txt";
    const std::string log_bytes = precious_log();
    // Where a stream is opened: on the log read-write (1<>) or appending
    // (>>), on the page, on a file of its own, the same open file as
    // standard output (2>&1), or closed.
    enum class to { log_rw, log_append, page_file, other_file, errors_file, as_output, closed };
    enum class lands { on_other, on_errors, nowhere };
    struct stream_case {
        const char* what;
        std::vector<std::string> args;
        to output;
        to error;
        lands where;
        std::string expected;
    };
    const std::string usage = zirnhtml_test::usage_text();
    const stream_case cases[] = {
        {"page /dev/stdout, 1<>k.log",
         {log, "/dev/stdout"},
         to::log_rw,
         to::errors_file,
         lands::on_errors,
         refused("/dev/stdout")},
        {"page /dev/stdout, >>k.log",
         {log, "/dev/stdout"},
         to::log_append,
         to::errors_file,
         lands::on_errors,
         refused("/dev/stdout")},
        {"page the log, >>k.log",
         {log, log},
         to::log_append,
         to::errors_file,
         lands::on_errors,
         refused(log)},
        {"page a folder, >>k.log",
         {log, dir},
         to::log_append,
         to::errors_file,
         lands::on_errors,
         refused(dir)},
        {"page not written, >>k.log",
         {log, "/dev/full"},
         to::log_append,
         to::errors_file,
         lands::on_errors,
         zirnhtml_test::file_message("/dev/full", "written")},
        {"page the log, >>other",
         {log, log},
         to::other_file,
         to::errors_file,
         lands::on_other,
         refused(log)},
        {"page the log, >&-",
         {log, log},
         to::closed,
         to::errors_file,
         lands::on_errors,
         refused(log)},
        {"page the log, 1<>k.log 2>&1", {log, log}, to::log_rw, to::as_output, lands::nowhere, ""},
        {"page the log, >>k.log 2>&1",
         {log, log},
         to::log_append,
         to::as_output,
         lands::nowhere,
         ""},
        {"page a folder, >>k.log 2>&1",
         {log, dir},
         to::log_append,
         to::as_output,
         lands::nowhere,
         ""},
        {"page in a missing folder, >>k.log 2>&1",
         {log, dir + "/none/p.html"},
         to::log_append,
         to::as_output,
         lands::nowhere,
         ""},
        {"page the log, >&- 2>>k.log", {log, log}, to::closed, to::log_append, lands::nowhere, ""},
        {"page the log, >&- 2<>k.log", {log, log}, to::closed, to::log_rw, lands::nowhere, ""},
        {"page /dev/stdout, 1<>k.log 2>p.html",
         {log, "/dev/stdout"},
         to::log_rw,
         to::page_file,
         lands::nowhere,
         ""},
        {"one argument, 1<>k.log", {log}, to::log_rw, to::errors_file, lands::on_errors, usage},
        {"one argument, >>k.log", {log}, to::log_append, to::errors_file, lands::on_errors, usage},
        {"one argument, >>k.log 2>&1", {log}, to::log_append, to::as_output, lands::nowhere, ""},
        {"one argument, >>other", {log}, to::other_file, to::errors_file, lands::on_other, usage},
    };
    for (const stream_case& c : cases) {
        zirnhtml_test::write_file(log, log_bytes);
        zirnhtml_test::write_file(page, "");
        zirnhtml_test::write_file(other, "");
        zirnhtml_test::write_file(errors, "");
        auto open_stream = [&](to where, int output) {
            switch (where) {
            case to::log_rw:
                return open(log.c_str(), O_RDWR);
            case to::log_append:
                return open(log.c_str(), O_WRONLY | O_APPEND);
            case to::page_file:
                return open(page.c_str(), O_WRONLY | O_TRUNC);
            case to::other_file:
                return open(other.c_str(), O_WRONLY | O_APPEND);
            case to::errors_file:
                return open(errors.c_str(), O_WRONLY | O_TRUNC);
            case to::as_output:
                return output;
            case to::closed:
                return zirnhtml_test::closed_stream;
            }
            return -1;
        };
        run_setup setup;
        setup.output = open_stream(c.output, -1);
        setup.error = open_stream(c.error, setup.output);
        setup.seconds = seconds_to_refuse;
        ASSERT_NE(setup.output, -1) << c.what;
        ASSERT_NE(setup.error, -1) << c.what;
        const program_run run = zirnhtml_test::run_zirnhtml_with(c.args, setup);
        for (const int fd : {setup.output, setup.error})
            if (fd >= 0) close(fd);
        EXPECT_FALSE(run.timed_out) << c.what;
        EXPECT_EQ(run.status, 1) << c.what;
        // Not EXPECT_EQ: a changed log would fill the report.
        EXPECT_TRUE(zirnhtml_test::read_file(log) == log_bytes) << "log changed with " << c.what;
        EXPECT_EQ(zirnhtml_test::read_file(other), c.where == lands::on_other ? c.expected : "")
            << c.what;
        EXPECT_EQ(zirnhtml_test::read_file(errors), c.where == lands::on_errors ? c.expected : "")
            << c.what;
        if (c.output != to::page_file && c.error != to::page_file) {
            EXPECT_EQ(zirnhtml_test::read_file(page), "") << c.what;
        }
    }
}

// Standard output as the page: a message about the log goes to standard
// error, never into the page.
TEST(SameFile, PageOnStandardOutputGetsNoMessage) {
    const std::string dir = zirnhtml_test::scratch_dir("stdout-page-message");
    const std::string page = dir + "/p.html";
    const std::string errors = dir + "/errors.txt";
    run_setup setup;
    setup.output = open(page.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    setup.error = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(setup.output, 0);
    ASSERT_GE(setup.error, 0);
    const program_run run =
        zirnhtml_test::run_zirnhtml_with({"/proc/self/mem", "/dev/stdout"}, setup);
    close(setup.output);
    close(setup.error);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(zirnhtml_test::read_file(page), zirnhtml_test::page_with_body(""));
    EXPECT_EQ(zirnhtml_test::read_file(errors),
              zirnhtml_test::file_message("/proc/self/mem", "read"));
}

#else

// Runs a fresh log under each pair of names and checks that every run is
// refused and the log keeps every byte.
void expect_refused_for_pairs(const std::string& log,
                              const std::vector<std::pair<std::string, std::string>>& pairs) {
    const std::string log_bytes = precious_log();
    for (const auto& [log_name, page_name] : pairs) {
        zirnhtml_test::write_file(log, log_bytes);
        const program_run run = zirnhtml_test::run_zirnhtml({log_name, page_name});
        EXPECT_EQ(run.status, 1) << log_name << " " << page_name;
        EXPECT_EQ(run.output, refused(page_name)) << log_name << " " << page_name;
        EXPECT_EQ(zirnhtml_test::read_file(log), log_bytes)
            << "log changed by " << log_name << " " << page_name;
    }
}

// Both orders of the log's own name and each other name of it.
std::vector<std::pair<std::string, std::string>> both_ways(const std::string& log,
                                                           const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& name : names) {
        pairs.emplace_back(log, name);
        pairs.emplace_back(name, log);
    }
    return pairs;
}

// The file's name on Wine's Unix side, or "" when not running under Wine.
std::string unix_name(const std::string& windows_name) {
    using unix_name_function = char*(CDECL*)(LPCWSTR);
    const FARPROC found =
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (!found) return "";
    const auto to_unix = reinterpret_cast<unix_name_function>(reinterpret_cast<void (*)()>(found));
    char* name = to_unix(fs::u8path(windows_name).wstring().c_str());
    if (!name) return "";
    const std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// The Unix name as reached through Wine's drive Z:, which is /.
std::string on_drive_z(const std::string& unix) {
    std::string name = "Z:" + unix;
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

// A scratch folder on a drive other than Z:, with its log.
std::string log_off_drive_z(const std::string& test) {
    const fs::path dir = fs::u8path(zirnhtml_test::scratch_dir(test)).make_preferred();
    const std::string log = (dir / "k.log").u8string();
    zirnhtml_test::write_file(log, precious_log());
    return log;
}

TEST(SameFile, OtherDriveLettersAndPrefixesAreSeenThrough) {
    const std::string log = log_off_drive_z("drives");
    const std::string unix = unix_name(log);
    if (unix.empty()) GTEST_SKIP() << "not under Wine: no second drive reaching the same folder";
    ASSERT_NE(log[0], 'Z') << "the scratch folder is on Z: already: " << log;
    ASSERT_EQ(log[1], ':') << log;

    // Wine gives the name through its drive links (dosdevices/c:); the
    // prefix's drive_c folder is the same one reached without the link.
    std::vector<std::string> names = {on_drive_z(unix)};
    const std::string link =
        "/dosdevices/" + std::string(1, static_cast<char>(log[0] | 0x20)) + ":/";
    const std::size_t at = unix.find(link);
    std::string direct = unix;
    if (at != std::string::npos) {
        direct = unix.substr(0, at) + "/drive_" + std::string(1, static_cast<char>(log[0] | 0x20)) +
                 "/" + unix.substr(at + link.size());
        names.push_back(on_drive_z(direct));
    }
    names.push_back("\\\\?\\" + log);
    names.push_back("\\\\.\\" + log);
    names.push_back("\\\\?\\" + on_drive_z(direct));
    // Rooted without a drive: on the current drive, Z:, that is the file's
    // own Unix name.
    names.push_back(direct);

    const fs::path previous = fs::current_path();
    fs::current_path(fs::u8path(on_drive_z(fs::path(direct).parent_path().u8string())));
    ASSERT_EQ(fs::current_path().u8string().substr(0, 2), "Z:");
    expect_refused_for_pairs(log, both_ways(log, names));
    fs::current_path(previous);
}

TEST(SameFile, HardLinksWithProgramExtensionsAreSeenThrough) {
    const std::string log = log_off_drive_z("hard-links");
    const std::string dir = fs::u8path(log).parent_path().u8string();
    std::vector<std::string> links;
    for (const char* extension : {".bat", ".exe", ".cmd", ".com"}) {
        const std::string link = dir + "\\hard" + extension;
        ASSERT_TRUE(CreateHardLinkW(fs::u8path(link).wstring().c_str(),
                                    fs::u8path(log).wstring().c_str(), nullptr))
            << link << ": error " << GetLastError();
        links.push_back(link);
    }
    expect_refused_for_pairs(log, both_ways(log, links));
}

// A fresh folder that only drive Z: reaches (`path`, "" when not under
// Wine), removed with what it holds when the test ends, however it ends.
struct folder_on_drive_z {
    explicit folder_on_drive_z(const std::string& test) {
        if (unix_name(fs::temp_directory_path().u8string()).empty()) return;
        path =
            on_drive_z("/tmp") + "\\zirnhtml-" + test + "-" + std::to_string(GetCurrentProcessId());
        fs::remove_all(fs::u8path(path));
        fs::create_directories(fs::u8path(path));
    }
    ~folder_on_drive_z() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(fs::u8path(path), ignored);
    }
    folder_on_drive_z(const folder_on_drive_z&) = delete;
    folder_on_drive_z& operator=(const folder_on_drive_z&) = delete;
    std::string path;
};

TEST(SameFile, SymbolicLinkOnAnotherDriveIsSeenThrough) {
    const std::string log = log_off_drive_z("symlink");
    const std::string unix = unix_name(log);
    if (unix.empty()) GTEST_SKIP() << "not under Wine: no second drive to put the link on";
    // The link sits in a folder that only Z: reaches.
    const folder_on_drive_z z_folder("symlink");
    const std::string link_name = z_folder.path + "\\k.html";
    const std::wstring wide_link = fs::u8path(link_name).wstring();
    if (!CreateSymbolicLinkW(wide_link.c_str(), fs::u8path(log).wstring().c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "no symbolic link could be made: error " << GetLastError();
    if (GetFileAttributesW(wide_link.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "CreateSymbolicLinkW reported success but made no link (as on Wine 8)";
    expect_refused_for_pairs(log, both_ways(log, {link_name}));
}

// A hard link to the log in a folder that only Z: reaches: the two names
// lie on two drives, whose volumes Wine numbers apart, so the two handles
// show two identities; only the lock witness sees one file.
TEST(SameFile, HardLinkOnAnotherDriveIsSeenThrough) {
    const std::string log = log_off_drive_z("cross-drive");
    const folder_on_drive_z z_folder("cross-drive");
    const std::string& folder = z_folder.path;
    if (folder.empty()) GTEST_SKIP() << "not under Wine: no second drive to put the link on";
    const std::string link = folder + "\\k.html";
    if (!CreateHardLinkW(fs::u8path(link).wstring().c_str(), fs::u8path(log).wstring().c_str(),
                         nullptr))
        GTEST_SKIP() << "no hard link from " << link << " to " << log << ": error "
                     << GetLastError() << " (another file system?)";
    expect_refused_for_pairs(log, both_ways(log, {link}));
}

// The same hard link while another program, here the test, holds a shared
// byte-range lock: over the whole range of the log (where no probe of the
// lock witness can be taken) and over the witness's first byte.
TEST(SameFile, HardLinkOnAnotherDriveIsSeenThroughALockHeldElsewhere) {
    const std::string log = log_off_drive_z("locked");
    const folder_on_drive_z z_folder("locked");
    const std::string& folder = z_folder.path;
    if (folder.empty()) GTEST_SKIP() << "not under Wine: no second drive to put the link on";
    const std::string link = folder + "\\k.html";
    if (!CreateHardLinkW(fs::u8path(link).wstring().c_str(), fs::u8path(log).wstring().c_str(),
                         nullptr))
        GTEST_SKIP() << "no hard link from " << link << " to " << log << ": error "
                     << GetLastError();
    struct held_lock {
        const char* what;
        DWORD offset_low, offset_high, length_low, length_high;
    };
    const held_lock locks[] = {
        {"the whole range", 0, 0, MAXDWORD, MAXDWORD},
        {"the witness's first byte", 0xFFFFFFF0U, 0xFFFFFFFFU, 1, 0},
    };
    for (const held_lock& held : locks) {
        const HANDLE holder = CreateFileW(fs::u8path(log).wstring().c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE) << held.what;
        OVERLAPPED at{};
        at.Offset = held.offset_low;
        at.OffsetHigh = held.offset_high;
        ASSERT_TRUE(LockFileEx(holder, LOCKFILE_FAIL_IMMEDIATELY, 0, held.length_low,
                               held.length_high, &at))
            << held.what << ": error " << GetLastError();
        SCOPED_TRACE(held.what);
        expect_refused_for_pairs(log, both_ways(log, {link}));
        UnlockFileEx(holder, 0, held.length_low, held.length_high, &at);
        CloseHandle(holder);
    }
}

// Links as a user makes them, with cmd's mklink /h: beside the log, and
// under Wine also on drive Z:.
TEST(SameFile, HardLinksMadeByMklinkAreSeenThrough) {
    const std::string log = log_off_drive_z("mklink");
    std::vector<std::string> links = {fs::u8path(log).parent_path().u8string() + "\\made.html"};
    const folder_on_drive_z z_folder("mklink");
    const std::string& folder = z_folder.path;
    if (!folder.empty()) links.push_back(folder + "\\made.html");
    for (const std::string& link : links) {
        const std::string command = "cmd /c mklink /h \"" + link + "\" \"" + log + "\" > NUL";
        if (_wsystem(fs::u8path(command).wstring().c_str()) != 0 || !fs::exists(fs::u8path(link)))
            GTEST_SKIP() << "cmd made no hard link " << link << " with mklink /h";
    }
    expect_refused_for_pairs(log, both_ways(log, links));
}

// Two fresh tmpfs file systems mounted on `a` and `b` in a folder that
// only drive Z: reaches (`why` says why not, when they could not be
// mounted), unmounted when the test ends. Wine starts a Unix program
// without waiting for it or giving its status: each script's last step
// makes a file, which is waited for.
struct two_tmpfs_mounts {
    explicit two_tmpfs_mounts(const std::string& test) : folder_(test) {
        if (folder_.path.empty()) {
            why = "not under Wine: no Unix file systems to mount";
            return;
        }
        unix_dir_ = unix_name(folder_.path);
        fs::create_directories(fs::u8path(folder_.path) / "a");
        fs::create_directories(fs::u8path(folder_.path) / "b");
        const std::string status =
            unix_script("mount",
                        "mount -t tmpfs zirnhtml-test a && mount -t tmpfs zirnhtml-test b\n"
                        "echo $? > mounted.part && mv mounted.part mounted\n",
                        "mounted");
        mounted_ = true;
        if (status != "0\n") {
            why = status.empty() ? "the mount script ran no further (no Unix shell?)"
                                 : "no tmpfs could be mounted (needs root)";
            return;
        }
        a = folder_.path + "\\a";
        b = folder_.path + "\\b";
    }
    ~two_tmpfs_mounts() {
        if (mounted_) unix_script("unmount", "umount a; umount b; touch unmounted\n", "unmounted");
    }
    two_tmpfs_mounts(const two_tmpfs_mounts&) = delete;
    two_tmpfs_mounts& operator=(const two_tmpfs_mounts&) = delete;
    std::string a;
    std::string b;
    std::string why;

  private:
    // Runs `steps` with /bin/sh in the folder and gives what the file
    // `done` holds once it is there, or "" after 20 seconds without it.
    std::string unix_script(const std::string& name, const std::string& steps,
                            const std::string& done) const {
        const std::string script = unix_dir_ + "/" + name + ".sh";
        zirnhtml_test::write_file(folder_.path + "\\" + name + ".sh",
                                  "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
                                  "exec > /dev/null 2>&1\n"
                                  "cd '" +
                                      unix_dir_ + "' || exit\n" + steps);
        std::wstring command = fs::u8path("sh \"" + script + "\"").wstring();
        STARTUPINFOW start{};
        start.cb = sizeof start;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &start, &process))
            return "";
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        const fs::path marker = fs::u8path(folder_.path) / done;
        for (int waited = 0; waited < 20000 && !fs::exists(marker); waited += 20)
            Sleep(20);
        return fs::exists(marker) ? zirnhtml_test::read_file(marker.u8string()) : "";
    }
    const folder_on_drive_z folder_;
    std::string unix_dir_;
    bool mounted_ = false;
};

// The file's identity as FileIdInfo gives it: the volume serial number and
// the 128-bit id, as text, or "" when there is none.
std::string file_id_info(const std::string& name) {
    const HANDLE file = CreateFileW(fs::u8path(name).wstring().c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    FILE_ID_INFO info{};
    const bool known = GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info) != 0;
    CloseHandle(file);
    if (!known) return "";
    std::string text = "volume " + std::to_string(info.VolumeSerialNumber) + ", id";
    for (const BYTE byte : info.FileId.Identifier)
        text += " " + std::to_string(byte);
    return text;
}

// Two files on two file systems that no drive is rooted on: Wine gives
// both the volume serial number 0, and the first file made on a fresh
// tmpfs has the same id on each. They are still two files: the page is
// written, and a standard stream on one takes the messages about the other.
TEST(SameFile, FilesWithOneIdOnTwoFileSystemsAreTwo) {
    const two_tmpfs_mounts mounts("one-id");
    if (!mounts.why.empty()) GTEST_SKIP() << mounts.why;
    const std::string log = mounts.a + "\\log.txt";
    const std::string page = mounts.b + "\\page.html";
    zirnhtml_test::write_file(log, "x");
    zirnhtml_test::write_file(page, "");
    const std::string log_id = file_id_info(log);
    if (log_id.empty() || log_id != file_id_info(page))
        GTEST_SKIP() << "the two files show two identities (" << log_id << "; "
                     << file_id_info(page) << "): nothing for the guard to tell apart";
    // A lock that another program, here the test, holds over the range of
    // `on` while the case runs (none when `on` is null): the lock witness
    // must still find a byte of its own.
    struct held_range {
        const std::string* on;
        ULONGLONG offset, length;
    };
    struct one_id_case {
        const char* what;
        std::vector<std::string> args;
        std::string redirections; // "": the page is written and nothing printed
        held_range held;
    };
    const held_range no_lock{nullptr, 0, 0};
    const one_id_case cases[] = {
        {"the log on one, the page on the other", {log, page}, "", no_lock},
        {"the same, the lower half of the log's range locked elsewhere",
         {log, page},
         "",
         {&log, 0, 1ULL << 63}},
        {"the same, the log's range locked elsewhere from byte 2^63 - 16 on",
         {log, page},
         "",
         {&log, 0x7FFFFFFFFFFFFFF0ULL, 0x800000000000000FULL}},
        {"the same, the page's byte 2^64 - 16 locked elsewhere",
         {log, page},
         "",
         {&page, 0xFFFFFFFFFFFFFFF0ULL, 1}},
        {"one argument, output to the other", {log}, "> \"" + page + "\"", no_lock},
        {"one argument, output appending to the log, errors to the other",
         {log},
         ">> \"" + log + "\" 2> \"" + page + "\"",
         no_lock},
    };
    // Closing the handle gives the lock up, however the case ends.
    struct holder {
        HANDLE handle = INVALID_HANDLE_VALUE;
        ~holder() {
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        }
    };
    for (const one_id_case& c : cases) {
        zirnhtml_test::write_file(log, "x");
        zirnhtml_test::write_file(page, "");
        holder held;
        if (c.held.on != nullptr) {
            held.handle = CreateFileW(fs::u8path(*c.held.on).wstring().c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held.handle, INVALID_HANDLE_VALUE) << c.what;
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(c.held.offset & 0xFFFFFFFFU);
            at.OffsetHigh = static_cast<DWORD>(c.held.offset >> 32);
            ASSERT_TRUE(LockFileEx(held.handle, LOCKFILE_FAIL_IMMEDIATELY, 0,
                                   static_cast<DWORD>(c.held.length & 0xFFFFFFFFU),
                                   static_cast<DWORD>(c.held.length >> 32), &at))
                << c.what << ": error " << GetLastError();
        }
        if (c.redirections.empty()) {
            const program_run run = zirnhtml_test::run_zirnhtml(c.args);
            EXPECT_EQ(run.status, 0) << c.what;
            EXPECT_EQ(run.output, "") << c.what;
            EXPECT_EQ(zirnhtml_test::read_file(page), zirnhtml_test::page_with_body("x<br>"))
                << c.what;
        } else {
            EXPECT_EQ(zirnhtml_test::run_zirnhtml_redirected(c.args, c.redirections), 1) << c.what;
            EXPECT_EQ(zirnhtml_test::read_file(page), zirnhtml_test::usage_text()) << c.what;
        }
        EXPECT_EQ(zirnhtml_test::read_file(log), "x") << c.what;
    }
}

// A hard link to the log on a file system that shows no volume serial
// number, while another program holds a lock over the log's whole range
// (so that the locks say nothing): still one file, in either order.
TEST(SameFile, HardLinkWhereNoVolumeIsShownIsSeenThroughALockHeldElsewhere) {
    const two_tmpfs_mounts mounts("no-volume-link");
    if (!mounts.why.empty()) GTEST_SKIP() << mounts.why;
    const std::string log = mounts.a + "\\k.log";
    const std::string link = mounts.a + "\\k.html";
    const std::string log_bytes = precious_log();
    zirnhtml_test::write_file(log, log_bytes);
    ASSERT_TRUE(CreateHardLinkW(fs::u8path(link).wstring().c_str(),
                                fs::u8path(log).wstring().c_str(), nullptr))
        << link << ": error " << GetLastError();
    for (const auto& [log_name, page_name] : both_ways(log, {link})) {
        zirnhtml_test::write_file(log, log_bytes);
        const HANDLE holder = CreateFileW(fs::u8path(log).wstring().c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        OVERLAPPED at{};
        const bool locked =
            LockFileEx(holder, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at);
        const DWORD error = GetLastError();
        const program_run run = zirnhtml_test::run_zirnhtml({log_name, page_name});
        if (locked) UnlockFileEx(holder, 0, MAXDWORD, MAXDWORD, &at);
        CloseHandle(holder);
        ASSERT_TRUE(locked) << "error " << error;
        EXPECT_EQ(run.status, 1) << log_name << " " << page_name;
        EXPECT_EQ(run.output, refused(page_name)) << log_name << " " << page_name;
        EXPECT_TRUE(zirnhtml_test::read_file(log) == log_bytes)
            << "log changed by " << log_name << " " << page_name;
    }
}

// Standard output appended to the log, as `>> k.log` leaves it: every
// message and the usage text go to standard error; with standard output on
// another file they stay there.
TEST(SameFile, StandardOutputThatIsTheLogGetsNoMessage) {
    const std::string dir =
        fs::u8path(zirnhtml_test::scratch_dir("stdout-log")).make_preferred().u8string();
    const std::string log = dir + "\\k.log";
    const std::string other = dir + "\\other.txt";
    const std::string errors = dir + "\\errors.txt";
    const std::string log_bytes = precious_log();
    struct output_case {
        const char* what;
        std::vector<std::string> args;
        const std::string* output_file;
        std::string error_redirection;
        std::string expected; // on standard error, or on standard output when not the log
    };
    const std::string usage = zirnhtml_test::usage_text();
    const std::string to_errors = " 2> \"" + errors + "\"";
    const output_case cases[] = {
        {"page the log, output appending to it", {log, log}, &log, to_errors, refused(log)},
        {"page a folder, output appending to the log", {log, dir}, &log, to_errors, refused(dir)},
        {"page the log, output appending to another file",
         {log, log},
         &other,
         to_errors,
         refused(log)},
        // Both streams the log: nothing is printed at all.
        {"page the log, both streams appending to it", {log, log}, &log, " 2>&1", ""},
        {"page a folder, both streams appending to the log", {log, dir}, &log, " 2>&1", ""},
        {"one argument, output appending to it", {log}, &log, to_errors, usage},
        {"one argument, both streams appending to it", {log}, &log, " 2>&1", ""},
        {"one argument, output appending to another file", {log}, &other, to_errors, usage},
    };
    for (const output_case& c : cases) {
        zirnhtml_test::write_file(log, log_bytes);
        zirnhtml_test::write_file(other, "");
        zirnhtml_test::write_file(errors, "");
        const int status = zirnhtml_test::run_zirnhtml_redirected(
            c.args, ">> \"" + *c.output_file + "\"" + c.error_redirection);
        EXPECT_EQ(status, 1) << c.what;
        // Not EXPECT_EQ: a changed log would fill the report.
        EXPECT_TRUE(zirnhtml_test::read_file(log) == log_bytes) << "log changed with " << c.what;
        const bool on_other = c.output_file == &other;
        EXPECT_EQ(zirnhtml_test::read_file(other), on_other ? c.expected : "") << c.what;
        EXPECT_EQ(zirnhtml_test::read_file(errors), on_other ? "" : c.expected) << c.what;
    }
}

// Runs zirnhtml.exe with no standard input or output handle at all (as a
// program started without them leaves them) and standard error on
// `errors`; its status.
int run_without_output(const std::vector<std::string>& args, const std::string& errors) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE error =
        CreateFileW(fs::u8path(errors).wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(error, INVALID_HANDLE_VALUE) << errors;
    std::vector<std::wstring> wide_args;
    for (const std::string& arg : args)
        wide_args.push_back(fs::u8path(arg).wstring());
    int status = -1;
    try {
        zirnhtml_test::started_program program =
            zirnhtml_test::start_zirnhtml_with_handles(wide_args, 0, nullptr, nullptr, error);
        status = zirnhtml_test::finish_zirnhtml(program, 20).status;
    } catch (const std::exception& failed) {
        ADD_FAILURE() << failed.what();
    }
    CloseHandle(error);
    return status;
}

// Without a standard output, the message goes to standard error.
TEST(SameFile, NoStandardOutputSendsMessagesToStandardError) {
    const std::string dir =
        fs::u8path(zirnhtml_test::scratch_dir("no-stdout")).make_preferred().u8string();
    const std::string errors = dir + "\\errors.txt";
    const std::string missing = dir + "\\missing.log";
    EXPECT_EQ(run_without_output({missing, dir + "\\p.html"}, errors), 1);
    EXPECT_EQ(zirnhtml_test::read_file(errors),
              zirnhtml_test::file_message(missing, "opened") + zirnhtml_test::usage_text());
}

// Two named pipes show no identity at all; they are two files, not one: the
// log's pipe is read and the page's pipe gets the page.
TEST(SameFile, TwoNamedPipesAreTwoFiles) {
    const std::string id = std::to_string(GetCurrentProcessId());
    const std::string log_name = "\\\\.\\pipe\\zirnhtml-log-" + id;
    const std::string page_name = "\\\\.\\pipe\\zirnhtml-page-" + id;
    const HANDLE log =
        CreateNamedPipeW(fs::u8path(log_name).wstring().c_str(), PIPE_ACCESS_OUTBOUND,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    const HANDLE page =
        CreateNamedPipeW(fs::u8path(page_name).wstring().c_str(), PIPE_ACCESS_INBOUND,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    ASSERT_NE(page, INVALID_HANDLE_VALUE);
    std::thread writer([log] {
        ConnectNamedPipe(log, nullptr);
        DWORD put = 0;
        WriteFile(log, "hi\n", 3, &put, nullptr);
        FlushFileBuffers(log);
        DisconnectNamedPipe(log);
    });
    std::string received;
    std::thread reader([page, &received] {
        ConnectNamedPipe(page, nullptr);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(page, buffer, sizeof buffer, &got, nullptr) || got > 0)
            received.append(buffer, got);
    });
    const program_run run = zirnhtml_test::run_zirnhtml({log_name, page_name});
    // A refused run never connects to the pipes: connect to each once, so
    // that both threads end.
    for (const std::string& name : {log_name, page_name}) {
        const HANDLE end =
            CreateFileW(fs::u8path(name).wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (end != INVALID_HANDLE_VALUE) CloseHandle(end);
    }
    writer.join();
    reader.join();
    CloseHandle(log);
    CloseHandle(page);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(received, zirnhtml_test::page_with_body("hi\r\n<br>"));
}

#endif

} // namespace

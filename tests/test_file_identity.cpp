// The same-file guard's own parts, tried alone: device numbers in the
// kernel's encoding and as sysfs text, and on Linux the chains of block
// devices read from a sysfs tree made for the test, with partitions,
// device-mapper and md layers, loop devices, cycles and chains longer than
// the guard follows.
#include "device_number.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#ifdef __linux__
#include "file_identity.h"

#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

// The low byte holds the minor's low eight bits, the next twelve bits hold the major and the top
// twelve hold the rest of the minor. So 0x10072c gives major 7 and minor 1 * 256 + 0x2c = 300. The
// rows on either side of 255 check that the two halves of the minor are joined at the right place.
TEST(DeviceNumbers, KernelEncodingDecodes) {
    struct encoded_case {
        std::uint64_t encoded;
        std::uint32_t major, minor;
    };
    // As the loop driver reports them (LOOP_GET_STATUS64).
    const encoded_case cases[] = {
        {0x0, 0, 0},
        {0x700, 7, 0},
        {0x7ff, 7, 255},
        {0x100700, 7, 256},
        {0x10072c, 7, 300},
        {0xfe00, 254, 0},
        {0x10300, 259, 0},
        {0xfffff, 4095, 255},
        {0xfff000ff, 0, 0xfffff},
        {0xffffffff, 4095, 0xfffff},
    };
    for (const encoded_case& c : cases) {
        const zirnhtml::device_number number = zirnhtml::decode_kernel_device(c.encoded);
        EXPECT_EQ(number.major, c.major) << std::hex << c.encoded;
        EXPECT_EQ(number.minor, c.minor) << std::hex << c.encoded;
    }
}

// A text parses only as two decimal numbers that fit 32 bits, joined by one colon, with at most
// one line feed after them. A missing number, a second colon, a trailing space or a second line
// feed refuses the whole text.
TEST(DeviceNumbers, SysfsTextParses) {
    struct text_case {
        const char* text;
        bool parses;
        std::uint32_t major, minor;
    };
    // 4294967295 is the largest value 32 bits hold and must pass on both sides of the colon. One
    // more must be refused, not wrapped round to 0.
    const text_case cases[] = {
        {"7:300\n", true, 7, 300},
        {"259:0", true, 259, 0},
        {"0:1048575\n", true, 0, 1048575},
        {"4294967295:4294967295", true, 4294967295U, 4294967295U},
        {"4294967296:0", false, 0, 0},
        {"0:4294967296", false, 0, 0},
        {"", false, 0, 0},
        {"\n", false, 0, 0},
        {"12", false, 0, 0},
        {"12\n", false, 0, 0},
        {":1", false, 0, 0},
        {"1:", false, 0, 0},
        {"1:\n", false, 0, 0},
        {"1:2:3", false, 0, 0},
        {"1::2", false, 0, 0},
        {"1:2\n\n", false, 0, 0},
        {"1:2\nx", false, 0, 0},
        {"1:2 ", false, 0, 0},
        {"a:1", false, 0, 0},
        {"1/2", false, 0, 0},
        {"9:9", true, 9, 9},
    };
    for (const text_case& c : cases) {
        zirnhtml::device_number number;
        // 77 stands in no row, so a number still holding it afterwards shows that the parser wrote
        // nothing there.
        number.major = 77;
        number.minor = 77;
        // The length leaves out the terminating NUL, so the parser judges just the bytes of the
        // row.
        const bool parsed = zirnhtml::parse_device_text(c.text, std::strlen(c.text), &number);
        EXPECT_EQ(parsed, c.parses) << '"' << c.text << '"';
        // A refused text must leave the caller's number as it was, hence 77 is expected and the
        // row's own zeros are not compared.
        EXPECT_EQ(number.major, c.parses ? c.major : 77U) << '"' << c.text << '"';
        EXPECT_EQ(number.minor, c.parses ? c.minor : 77U) << '"' << c.text << '"';
    }
}

#ifdef __linux__

namespace fs = std::filesystem;

// A sysfs block tree of made-up devices (majors far above any real one):
// `root` plays /sys/dev/block, whose MAJ:MIN links lead to the devices'
// folders, as on a running system.
class fake_block_tree {
  public:
    // Creates `root` along with the devices folder in it, so `dir` need not hold either
    // beforehand.
    explicit fake_block_tree(const std::string& dir) : root(dir + "/dev-block") {
        fs::create_directories(root + "/devices");
    }
    // A device folder at `folder` (under devices/) with its number.
    void device(const std::string& folder, unsigned major, unsigned minor) {
        const std::string path = root + "/devices/" + folder;
        fs::create_directories(path);
        zirnhtml_test::write_file(path + "/dev",
                                  std::to_string(major) + ":" + std::to_string(minor) + "\n");
        // The link's target is relative to `root`, where the link itself lies: 4000:1 leads to
        // devices/disk/part1. A number can be used once per tree, because creating a link that
        // already exists throws.
        fs::create_directory_symlink("devices/" + folder, root + "/" + std::to_string(major) + ":" +
                                                              std::to_string(minor));
    }
    // A partition's folder lies inside its disk's folder and holds a file named partition. Its
    // parent folder is what ties it to the disk, so `disk` must be the same folder name that the
    // disk was given.
    void partition(const std::string& disk, const std::string& name, unsigned major,
                   unsigned minor) {
        device(disk + "/" + name, major, minor);
        zirnhtml_test::write_file(root + "/devices/" + disk + "/" + name + "/partition", "1\n");
    }
    // `upper` is made of `lower` (device-mapper, md).
    void made_of(const std::string& upper, const std::string& lower) {
        // Each lower device is one link in the slaves folder, named by the last part of its path:
        // disk/part1 becomes part1. Two lower devices of one upper therefore need different last
        // parts.
        const fs::path slaves = root + "/devices/" + upper + "/slaves";
        fs::create_directories(slaves);
        fs::create_directory_symlink(fs::path(root + "/devices/" + lower),
                                     slaves / fs::path(lower).filename());
    }
    // The link from a loop device to its image is only a path in a text file, ended by a line feed
    // as sysfs does. Nothing here checks that the path exists, which lets a test name a removed
    // file.
    void loop_over(const std::string& loop, const std::string& backing) {
        fs::create_directories(root + "/devices/" + loop + "/loop");
        zirnhtml_test::write_file(root + "/devices/" + loop + "/loop/backing_file", backing + "\n");
    }
    const std::string root;
};

// The view of a device node: st_rdev says which device it is, while st_dev and st_ino say where
// the node itself lies.
zirnhtml::file_view block_device(unsigned major, unsigned minor) {
    zirnhtml::file_view view;
    view.status.st_mode = S_IFBLK | 0600;
    view.status.st_rdev = makedev(major, minor);
    // A node of its own in a /dev of its own.
    view.status.st_dev = makedev(4090, 0);
    // The same device gets the same inode each time, and different devices get different ones as
    // long as the minor stays below 1000000. The largest major used here, 4010, still fits 32
    // bits.
    view.status.st_ino = major * 1000000 + minor;
    return view;
}

// A regular file is tied to a block device by st_dev alone, so no such file has to exist.
zirnhtml::file_view file_on(unsigned major, unsigned minor, ino_t inode) {
    zirnhtml::file_view view;
    view.status.st_mode = S_IFREG | 0600;
    view.status.st_dev = makedev(major, minor);
    view.status.st_ino = inode;
    return view;
}

zirnhtml::file_view real_file(const std::string& name) {
    zirnhtml::file_view view;
    // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value. A
    // failed stat is reported and the test goes on.
    EXPECT_EQ(stat(name.c_str(), &view.status), 0) << name;
    return view;
}

// The guard follows a chain this long and no longer.
constexpr unsigned chain_followed = 64;

TEST(Holdings, ChainsOfBlockDevicesMeetWhereTheyShareBytes) {
    const std::string dir = zirnhtml_test::scratch_dir("fake-sysfs");
    const std::string image = dir + "/disk.img";
    const std::string other = dir + "/other.img";
    zirnhtml_test::write_file(image, "image");
    // This file lies beside the image on the same file system, so sharing a device must not be
    // enough to make two files count as one.
    zirnhtml_test::write_file(other, "other");
    fake_block_tree tree(dir);
    tree.device("disk", 4000, 0);
    // sysfs ends its texts in a line feed, but a text without one is read too.
    zirnhtml_test::write_file(tree.root + "/devices/disk/dev", "4000:0");
    tree.partition("disk", "part1", 4000, 1);
    tree.partition("disk", "part2", 4000, 2);
    tree.device("dm", 4001, 0);
    tree.made_of("dm", "disk/part1");
    tree.device("md", 4002, 0);
    // md gets both partitions, so the guard has to follow more than one branch: the row for the
    // second partition fails if only the first is looked at.
    tree.made_of("md", "disk/part1");
    tree.made_of("md", "disk/part2");
    tree.device("loop", 4003, 0);
    tree.loop_over("loop", image);
    tree.device("gone", 4003, 1);
    tree.loop_over("gone", dir + "/removed.img (deleted)");
    tree.device("cycle", 4004, 0);
    // The slaves link leads back to the same folder. The guard must come to an end here and answer
    // false, not treat the cycle as a chain too long to follow.
    tree.made_of("cycle", "cycle");
    // c0 is made of c1, c1 of c2, ...: c0 starts the longest chain.
    for (unsigned i = 0; i <= chain_followed; ++i) {
        // The loop makes c0 to c64, 65 devices. From c1 to c64 is a chain of 64, just as long as
        // the guard follows; from c0 it is one too many.
        tree.device("c" + std::to_string(i), 4005, i);
        if (i > 0) tree.made_of("c" + std::to_string(i - 1), "c" + std::to_string(i));
    }
    // The image is a real file, so the device that holds it is known only at run time. One row
    // below needs its number.
    struct stat image_status {};
    ASSERT_EQ(stat(image.c_str(), &image_status), 0);

    // `same` is true where the two share bytes, and also where the guard can't find out: a backing
    // file that is gone, or a chain it does not follow to its end.
    struct holding_case {
        const char* what;
        zirnhtml::file_view one, two;
        bool same;
    };
    // Several pairs stand in both orders, as the answer must not depend on which comes first. In
    // the first row the file lies on 4000:1, whose parent folder is the disk 4000:0, so the two
    // meet there. Two partitions of that disk share no bytes and must not meet through it.
    const holding_case cases[] = {
        {"the disk and a file on its partition", block_device(4000, 0), file_on(4000, 1, 5), true},
        {"a file on a partition and its disk", file_on(4000, 1, 5), block_device(4000, 0), true},
        {"the partition and a file on it", block_device(4000, 1), file_on(4000, 1, 5), true},
        {"another partition and a file on the first", block_device(4000, 2), file_on(4000, 1, 5),
         false},
        {"a file on a partition and another partition", file_on(4000, 1, 5), block_device(4000, 2),
         false},
        {"two partitions of one disk", block_device(4000, 1), block_device(4000, 2), false},
        {"a partition and its disk", block_device(4000, 2), block_device(4000, 0), true},
        {"device-mapper over the partition and a file on the partition", block_device(4001, 0),
         file_on(4000, 1, 5), true},
        {"the partition under device-mapper and a file on it", block_device(4000, 1),
         file_on(4001, 0, 5), true},
        {"the disk under device-mapper and a file on it", block_device(4000, 0),
         file_on(4001, 0, 5), true},
        {"another partition and a file on device-mapper", block_device(4000, 2),
         file_on(4001, 0, 5), false},
        {"md over both partitions and a file on the second", block_device(4002, 0),
         file_on(4000, 2, 5), true},
        {"a file on md and its second partition", file_on(4002, 0, 5), block_device(4000, 2), true},
        {"md and device-mapper over one partition", block_device(4002, 0), block_device(4001, 0),
         true},
        {"a loop device and its backing file", block_device(4003, 0), real_file(image), true},
        {"the backing file and its loop device", real_file(image), block_device(4003, 0), true},
        {"a loop device and another file", block_device(4003, 0), real_file(other), false},
        {"a file on the loop device and its image", file_on(4003, 0, 5), real_file(image), true},
        {"a file on the loop device and the device holding the image", file_on(4003, 0, 5),
         block_device(major(image_status.st_dev), minor(image_status.st_dev)), true},
        {"a file on the loop device and another file beside the image", file_on(4003, 0, 5),
         real_file(other), false},
        {"a loop device whose backing file is gone, and any file", block_device(4003, 1),
         real_file(other), true},
        {"a device made of itself, and another file", block_device(4004, 0), real_file(other),
         false},
        {"a chain as long as the one followed, and another file", block_device(4005, 1),
         real_file(other), false},
        {"a chain as long as the one followed, and a file on its last device",
         block_device(4005, 1), file_on(4005, chain_followed, 5), true},
        {"a chain longer than the one followed, and another file", block_device(4005, 0),
         real_file(other), true},
        {"a device not in sysfs and a file", block_device(4010, 0), real_file(other), false},
    };
    // The tree's root is passed as the sysfs folder, so the made-up numbers are looked up there
    // and not among the machine's own devices.
    for (const holding_case& c : cases)
        EXPECT_EQ(zirnhtml::one_file_under(c.one, c.two, tree.root.c_str()), c.same) << c.what;
}

#endif

} // namespace

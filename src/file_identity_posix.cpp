// Whether two files are one on POSIX: inodes, device numbers, the chains of
// block devices that sysfs and the loop driver tell, and, where a file
// system's identities cannot be trusted, the files' bytes.
#include "file_identity.h"

#include "device_number.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#ifdef __linux__
#include <dirent.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#endif

namespace zirnhtml {
namespace {

bool same_inode(const struct stat& one, const struct stat& two) {
    return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

// Two nodes of one device: of one kind, with one device number.
bool same_device(const struct stat& one, const struct stat& two) {
    const mode_t kind = one.st_mode & S_IFMT;
    return (kind == S_IFBLK || kind == S_IFCHR) && kind == (two.st_mode & S_IFMT) &&
           one.st_rdev == two.st_rdev;
}

#ifdef __linux__

// Where bytes are kept: a block device by its number, or a file by its
// file system's device and its inode.
struct store {
    bool device = false;
    dev_t number = 0;
    ino_t inode = 0;
};

bool same_store(const store& one, const store& two) {
    return one.device == two.device && one.number == two.number &&
           (one.device || one.inode == two.inode);
}

// How a store was reached from the one before it. Two partitions of one
// disk, and two files of one file system, never share a byte; any other
// two things inside one store may (a device-mapper table, a loop device at
// an offset).
enum class held { start, partition, file, other };

struct reached {
    store at;
    held how = held::start;
    std::size_t from = 0; // the entry it was reached from
};

// Every store a file lies in, breadth first. The chains are bounded: a
// walk that has more to see than it has room for is cut, and a cut walk
// counts as meeting any other.
constexpr std::size_t walk_room = 64;

struct walk {
    reached entries[walk_room];
    std::size_t count = 0;
    bool cut = false;
};

void add(walk* path, const store& at, held how, std::size_t from) {
    if (path->count == walk_room) {
        path->cut = true;
        return;
    }
    path->entries[path->count++] = {at, how, from};
}

store block_store(dev_t number) {
    store at;
    at.device = true;
    at.number = number;
    return at;
}

store file_store(dev_t device, ino_t inode) {
    store at;
    at.number = device;
    at.inode = inode;
    return at;
}

// A small sysfs file, without its last line feed; its length, or -1.
long read_small(int folder, const char* name, char* buffer, std::size_t room) {
    const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    ssize_t got = ::read(fd, buffer, room - 1);
    while (got < 0 && errno == EINTR)
        got = ::read(fd, buffer, room - 1);
    ::close(fd);
    if (got < 0) return -1;
    if (got > 0 && buffer[got - 1] == '\n') --got;
    buffer[got] = '\0';
    return static_cast<long>(got);
}

// The device whose `dev` file is at `name` under `folder`.
void add_device_named(walk* path, int folder, const char* name, held how, std::size_t from) {
    char text[32];
    const long length = read_small(folder, name, text, sizeof text);
    device_number number;
    if (length > 0 && parse_device_text(text, static_cast<std::size_t>(length), &number))
        add(path, block_store(makedev(number.major, number.minor)), how, from);
}

// The file or block device behind a loop device: asked of the loop driver
// when the device is open (exact even for a backing file without a name),
// else found through the name sysfs gives.
void add_loop_backing(walk* path, std::size_t index, int folder, int fd) {
    const store& at = path->entries[index].at;
    if (fd >= 0 && major(at.number) == LOOP_MAJOR) {
        loop_info64 info{};
        if (ioctl(fd, LOOP_GET_STATUS64, &info) == 0) {
            const device_number device = decode_kernel_device(info.lo_device);
            const device_number backing = decode_kernel_device(info.lo_rdevice);
            if (info.lo_rdevice != 0)
                add(path, block_store(makedev(backing.major, backing.minor)), held::other, index);
            else
                add(path,
                    file_store(makedev(device.major, device.minor),
                               static_cast<ino_t>(info.lo_inode)),
                    held::other, index);
            return;
        }
    }
    char name[4096];
    if (read_small(folder, "loop/backing_file", name, sizeof name) <= 0) return;
    struct stat status {};
    // A backing file whose name is gone cannot be followed.
    if (stat(name, &status) != 0) {
        path->cut = true;
        return;
    }
    if (S_ISBLK(status.st_mode))
        add(path, block_store(status.st_rdev), held::other, index);
    else
        add(path, file_store(status.st_dev, status.st_ino), held::other, index);
}

// What a block device lies in: the disk of a partition, the devices of a
// device-mapper or md device, the backing of a loop device.
void add_holders(walk* path, std::size_t index, int root, int fd) {
    const dev_t number = path->entries[index].at.number;
    char name[32];
    std::snprintf(name, sizeof name, "%u:%u", major(number), minor(number));
    const int folder = openat(root, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    // A partition's folder lies in its disk's.
    if (faccessat(folder, "partition", F_OK, 0) == 0)
        add_device_named(path, folder, "../dev", held::partition, index);
    const int slaves = openat(folder, "slaves", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (slaves >= 0) {
        DIR* const list = fdopendir(slaves);
        if (list == nullptr) {
            ::close(slaves);
        } else {
            while (const dirent* entry = readdir(list)) {
                if (entry->d_name[0] == '.') continue;
                char dev[sizeof entry->d_name + 8];
                std::snprintf(dev, sizeof dev, "%s/dev", entry->d_name);
                add_device_named(path, dirfd(list), dev, held::other, index);
            }
            closedir(list);
        }
    }
    add_loop_backing(path, index, folder, fd);
    ::close(folder);
}

bool walked_before(const walk& path, std::size_t index) {
    for (std::size_t i = 0; i < index; ++i)
        if (same_store(path.entries[i].at, path.entries[index].at)) return true;
    return false;
}

// The walk from an open block device or regular file (`fd` -1 when not open).
void walk_from(const struct stat& status, int fd, int root, walk* path) {
    if (S_ISBLK(status.st_mode))
        add(path, block_store(status.st_rdev), held::start, 0);
    else
        add(path, file_store(status.st_dev, status.st_ino), held::start, 0);
    for (std::size_t i = 0; i < path->count; ++i) {
        if (walked_before(*path, i)) continue;
        const store at = path->entries[i].at;
        if (!at.device)
            add(path, block_store(at.number), held::file, i);
        else
            add_holders(path, i, root, i == 0 ? fd : -1);
    }
}

// Two walks meet where one reaches the other's start, or both reach a
// store from two other stores that may share bytes inside it.
bool walks_meet(const walk& one, const walk& two) {
    if (one.cut || two.cut) return true;
    for (std::size_t i = 0; i < one.count; ++i) {
        for (std::size_t j = 0; j < two.count; ++j) {
            const reached& a = one.entries[i];
            const reached& b = two.entries[j];
            if (!same_store(a.at, b.at)) continue;
            // Met already in the store they came from. (A start comes from
            // itself: two starts that are one store are one file already.)
            if (same_store(one.entries[a.from].at, two.entries[b.from].at)) continue;
            if (a.how == b.how && a.how != held::other) continue;
            return true;
        }
    }
    return false;
}

bool walkable(const struct stat& status) {
    return S_ISBLK(status.st_mode) || S_ISREG(status.st_mode);
}

// Chains of block devices are followed from a block device, and from two
// files on two file systems, one of which may lie in the other (an image).
// Two files of one file system never hold each other.
bool holdings_meet(const file_view& one, const file_view& two, const char* block_root) {
    if (!walkable(one.status) || !walkable(two.status)) return false;
    if (!S_ISBLK(one.status.st_mode) && !S_ISBLK(two.status.st_mode) &&
        one.status.st_dev == two.status.st_dev)
        return false;
    const int root = open(block_root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    walk first;
    walk second;
    walk_from(one.status, one.fd, root, &first);
    walk_from(two.status, two.fd, root, &second);
    if (root >= 0) ::close(root);
    return walks_meet(first, second);
}

// File systems whose device and inode numbers may show one file as two:
// FUSE (bindfs, sshfs, virtiofs), overlayfs and the network file systems.
bool identities_untrusted(int fd) {
    struct statfs system {};
    if (fstatfs(fd, &system) != 0) return true;
    switch (static_cast<unsigned long>(system.f_type)) {
    case FUSE_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

#else

bool holdings_meet(const file_view&, const file_view&, const char*) {
    return false;
}

bool identities_untrusted(int) {
    return false;
}

#endif

// Up to `size` bytes from `offset`, fewer only at the file's end; -1 when
// the read fails. The file's position is left where it was.
long read_at(int fd, char* buffer, std::size_t size, off_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t part = pread(fd, buffer + got, size - got, offset + static_cast<off_t>(got));
        if (part < 0 && errno == EINTR) continue;
        if (part < 0) return -1;
        if (part == 0) break;
        got += static_cast<std::size_t>(part);
    }
    return static_cast<long>(got);
}

// A descriptor that reads the file open as `fd`: itself, or for a file
// open only to write a new one reached through /proc; -1 when none.
int reader_of(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_WRONLY) return fd;
    char name[40];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    return open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

enum class contents { alike, unlike, unknown };

// Whether the two files hold the same bytes: all of them, or all of one's
// as the start of the other's, so that a log that grows between the two
// reads stays one file. Files without a byte in common are unlike: an
// empty first file has nothing to lose, and neither has one that cannot be
// read; a second file that cannot be read may be the first.
contents compare_contents(int one, int two) {
    constexpr std::size_t block = 16384;
    char first[block];
    char second[block];
    for (off_t at = 0;;) {
        const long got = read_at(one, first, block, at);
        if (got < 0 || (got == 0 && at == 0)) return contents::unlike;
        const long also = read_at(two, second, block, at);
        if (also < 0) return contents::unknown;
        const long common = got < also ? got : also;
        if (std::memcmp(first, second, static_cast<std::size_t>(common)) != 0)
            return contents::unlike;
        if (got != also || got == 0) return at + common > 0 ? contents::alike : contents::unlike;
        at += got;
    }
}

// Two regular files that show as two, where that cannot be trusted: the
// same bytes count as one file, and so does a second file that cannot be
// read, so that nothing is emptied on a guess.
bool same_contents(const file_view& one, const file_view& two) {
    if (one.fd < 0 || two.fd < 0) return false;
    if (!S_ISREG(one.status.st_mode) || !S_ISREG(two.status.st_mode)) return false;
    if (!identities_untrusted(one.fd) && !identities_untrusted(two.fd)) return false;
    const int first = reader_of(one.fd);
    if (first < 0) return false;
    const int second = reader_of(two.fd);
    const contents found = second >= 0 ? compare_contents(first, second) : contents::unknown;
    if (first != one.fd) ::close(first);
    if (second >= 0 && second != two.fd) ::close(second);
    return found != contents::unlike;
}

} // namespace

bool one_file_under(const file_view& one, const file_view& two, const char* block_root) {
    if (same_inode(one.status, two.status) || same_device(one.status, two.status)) return true;
    return holdings_meet(one, two, block_root) || same_contents(one, two);
}

bool one_file(const file_view& one, const file_view& two) {
    return one_file_under(one, two, "/sys/dev/block");
}

} // namespace zirnhtml

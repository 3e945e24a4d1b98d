// Whether two files of a run are one file on POSIX: whether writing one may
// change the bytes of the other, whatever names, links, device nodes, loop
// devices, partitions or device-mapper and md layers reach them.
//
// - one_file: the same inode; two nodes of one device; two block devices,
//   or a block device and a file, whose chains of holding meet (a loop
//   device and the file or device behind it, at any depth; a partition and
//   its disk; a device-mapper or md device and the devices it is made of;
//   a file and the device of its file system). Where a file system's
//   identities cannot be trusted (FUSE, overlayfs, network file systems),
//   two regular files that hold the same bytes are one file too.
// - one_file_under: the same with the block devices' links read under
//   `block_root` (in a run, sysfs's /sys/dev/block).
#pragma once

#include <sys/stat.h>

namespace zirnhtml {

struct file_view {
    struct stat status {};
    int fd = -1; // -1: looked up by name, not open
};

bool one_file(const file_view& one, const file_view& two);
bool one_file_under(const file_view& one, const file_view& two, const char* block_root);

} // namespace zirnhtml
